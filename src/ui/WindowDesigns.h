#pragma once
// Each front-end window's controls as its design leaves them, before the
// front end is set up: captions, fonts, alignment, and what shows at first.
// The same in every window system; the window makes the controls and hands
// them over.

#include "ui/Views.h"

namespace torvane {

void DesignMainWindow(const MainWindowView& window);
// `fw`, `hw` and `bs` are the captions beside the values; `identity` shows
// the product identity.
void DesignLoaderWindow(const LoaderWindowView& window, Label& fw, Label& hw, Label& bs, Label& identity);
void DesignUpgradeWindow(const UpgradeWindowView& window);

}  // namespace torvane
