/*
 * Sets each window's controls to their designed look from the layout constants. It works only
 * through the pointers in a view and through the extra labels passed in. All four main-window
 * labels get the same bold, centred, opaque style with their own heights. The loader window sets
 * right-aligned captions beside centred values. The upgrade window gets only captions and bar
 * settings.
 */
#include "ui/WindowDesigns.h"

#include <string>
#include <tuple>

#include "ui/Layouts.h"

namespace torvane {

void DesignMainWindow(const MainWindowView& w) {
    using L = layout::Form1;
    // The tuple list decides each label's height and first visibility. Only Label1 starts visible,
    // and every pointer must be non-null.
    for (auto [label, height, visible] : {std::tuple{w.Label1, L::Label1Height, true}, {w.Label3, L::Label3Height, false},
                                          {w.Label4, L::Label4Height, false}, {w.Label2, L::Label2Height, false}}) {
        label->setFontHeight(height);
        label->setFontStyle(layout::Bold);
        label->setAlignment(Alignment::Centre);
        label->setOpaque(true);
        label->setVisible(visible);
    }
    w.Button1->setCaption(std::string(L::Button1Caption));
    w.Button2->setCaption(std::string(L::Button2Caption));
    w.Button2->setVisible(false);
}

void DesignLoaderWindow(const LoaderWindowView& w, Label& fw, Label& hw, Label& bs, Label& identity) {
    using L = layout::Form6;
    w.Button1->setCaption(std::string(L::Button1Caption));
    w.Button2->setCaption(std::string(L::Button2Caption));
    // Abort starts disabled, not hidden, unlike Stop in the other two windows.
    w.Button2->setEnabled(false);
    Design(fw, L::Label2Caption, Alignment::Right, L::CaptionHeight, layout::Plain);
    Design(hw, L::Label3Caption, Alignment::Right, L::CaptionHeight, layout::Plain);
    Design(bs, L::Label4Caption, Alignment::Right, L::CaptionHeight, layout::Plain);
    Design(identity, L::EmptyValue, Alignment::Centre, L::CaptionHeight, layout::Bold);
    // Of the labels styled here, only the identity label is made transparent.
    identity.setOpaque(false);
    Design(*w.Label6, L::EmptyValue, Alignment::Centre, L::ValueHeight, layout::Plain);
    Design(*w.Label7, L::EmptyValue, Alignment::Centre, L::ValueHeight, layout::Plain);
    Design(*w.Label1, "", Alignment::Centre, L::CaptionHeight, layout::Bold);
    w.ProgressBar1->setSmooth(true);
    // The status bar still receives panel texts but stays hidden.
    w.StatusBar1->setVisible(false);
}

void DesignUpgradeWindow(const UpgradeWindowView& w) {
    using L = layout::Form5;
    w.Button1->setCaption(std::string(L::Button1Caption));
    w.Button2->setCaption(std::string(L::Button2Caption));
    w.Button2->setVisible(false);
    w.ProgressBar1->setSmooth(true);
    w.ProgressBar2->setSmooth(true);
    w.ProgressBar2->setVisible(false);
}

}  // namespace torvane
