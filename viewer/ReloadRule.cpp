#include "viewer/ReloadRule.h"

namespace vsu {

ReloadStep reloadStep(bool due, bool inSight, bool loading)
{
    if (!due)
        return ReloadStep::Nothing;
    // A camera just chosen, a slow server: what is under way is the newest
    // there is, and it is let finish whether or not anybody sees it.
    if (loading)
        return ReloadStep::Nothing;
    return inSight ? ReloadStep::Reload : ReloadStep::WhenBackInSight;
}

} // namespace vsu
