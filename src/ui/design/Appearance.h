#pragma once

#include "services/AppSettings.h"

namespace corvane::design {

// Sets the application palette for the appearance mode: the light or dark design palette, or the
// style's own palette for `system`. Every control re-resolves its colours from the new palette.
void applyAppearance(AppSettings::AppearanceMode mode);

// Makes applyAppearance the settings' appearance applier.
void installAppearanceApplier();

} // namespace corvane::design
