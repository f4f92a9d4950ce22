// When the view loads again by itself, with nobody asking: at the refresh
// timer's tick, and when the window comes back into sight (restored from
// minimised, shown again, back from another workspace) after a tick it let
// pass. Every road asks this one rule, so that none of them restarts a load
// under way (its request thrown away, its time begun again) and none fetches
// a picture for a window nobody can see.
#pragma once

namespace vsu {

enum class ReloadStep {
    Reload,          // load what is shown again, now
    WhenBackInSight, // nobody can see it: once the window is back
    Nothing,         // no reload is due, or the load under way brings it
};

// due: the tick now, or one that was let pass while out of sight.
ReloadStep reloadStep(bool due, bool inSight, bool loading);

} // namespace vsu
