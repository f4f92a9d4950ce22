#include "DesktopProxy.h"

#include "net/SystemProxy.h"

#include <QtGlobal>

namespace vsu::test {

DesktopProxy::DesktopProxy(const QByteArray &setting)
    : m_before(qgetenv("http_proxy")), m_had(qEnvironmentVariableIsSet("http_proxy"))
{
    qputenv("http_proxy", setting);
    forgetSystemProxy();
}

DesktopProxy::~DesktopProxy()
{
    if (m_had)
        qputenv("http_proxy", m_before);
    else
        qunsetenv("http_proxy");
    forgetSystemProxy();
}

} // namespace vsu::test
