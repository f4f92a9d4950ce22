/*
 * Changes environment variables for an object's lifetime. DesktopProxy's member sets http_proxy
 * before the constructor body forgets the kept answers.
 */
#include "DesktopProxy.h"

#include "net/SystemProxy.h"

#include <QtGlobal>

namespace vsu::test {

ScopedEnvironment::ScopedEnvironment(const char *name, const QByteArray &value)
    : m_name(name), m_before(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // m_had tells a variable that was set but empty from one that was not set.
    if (m_had)
        qputenv(m_name, m_before);
    else
        qunsetenv(m_name);
}

DesktopProxy::DesktopProxy(const QByteArray &setting) : m_setting("http_proxy", setting)
{
    forgetSystemProxy();
}

DesktopProxy::~DesktopProxy()
{
    forgetSystemProxy(); // after this, the setting before comes back
}

} // namespace vsu::test
