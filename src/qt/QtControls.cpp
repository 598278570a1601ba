/*
 * Binds the control models to Qt widgets. Each setter first records the value in the model base
 * class, then hands the widget change to Draw(). Draw() runs the change at once when it is already
 * on the widget's thread and nothing is queued; otherwise it queues the change, and queuedDraws
 * counts what is waiting, so a later write never overtakes an earlier one. ToQColor and MapFont
 * turn window-system colours and design-time font names into Qt ones, and PlacedOnScreen and
 * KeepOnScreen keep windows on the available screen area. StatusPanelLabel keeps a panel's whole
 * text and shows it cut to the panel's width, fitting it again on each resize.
 */
#include "qt/QtControls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QStringList>
#include <QUtf8StringView>

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

namespace torvane {

namespace {

// A theme colour has all top-byte bits set, and its low byte is the index; for example, 0xFF000005
// looks up index 5, which is QPalette::Base.
constexpr Colour ThemeColourFlag = 0xFF000000;
constexpr Colour ThemeIndexMask = 0x000000FF;

// Theme colour indices of the window system and the palette role that plays
// the same part here.
struct ThemeRole {
    Colour index;
    QPalette::ColorRole role;
};
// Indices missing from this table fall back to the Window role.
constexpr ThemeRole ThemeRoles[] = {
    {4, QPalette::Window},            // menu
    {5, QPalette::Base},              // window (text area)
    {7, QPalette::WindowText},        // menu text
    {8, QPalette::Text},              // window text
    {13, QPalette::Highlight},
    {14, QPalette::HighlightedText},
    {15, QPalette::Button},           // button face
    {16, QPalette::Dark},             // button shadow
    {18, QPalette::ButtonText},
    {20, QPalette::Light},            // button highlight
    {21, QPalette::Shadow},           // 3-D dark shadow
    {22, QPalette::Midlight},         // 3-D light
    {23, QPalette::ToolTipText},
    {24, QPalette::ToolTipBase},
    {26, QPalette::Link},             // hot-tracked item
};

// A positive font height is the whole character cell; the em that Qt sizes
// fonts by is about 6/7 of it for the sans and serif fonts used here.
constexpr int CellToEmNumerator = 6;
// For example, height 14 gives 14*6/7 = 12 pixels after integer division, while height -11 gives
// exactly 11 pixels.
constexpr int CellToEmDenominator = 7;

// Progress bar colours by state.
constexpr const char* BarNormalColour = "#06b025";
constexpr const char* BarPausedColour = "#e0b800";
constexpr const char* BarErrorColour = "#d42020";
constexpr int BarBlockWidth = 8;  // stepped bars are drawn in blocks of this width

QString Text(const std::string& s) { return FromSystemText(s); }

// Draws that wait in the window thread's queue, dropped ones included.
std::atomic<int> queuedDraws{0};

// Moves `start` (of a window `length` long) into [low, low + room) as far as it fits.
int PlacedOnAxis(int start, int length, int low, int room) {
    // A window too long for the room, or one starting before its low end, goes to the low end.
    // Otherwise it moves back only as far as needed: start 1900, length 200, low 0, room 1920
    // gives min(1900, 1720) = 1720.
    if (length >= room || start < low) return low;
    return std::min(start, low + room - length);
}

Qt::Alignment ToQtAlignment(Alignment a) {
    // Left, and any value not listed, falls to the left alignment below; the vertical alignment is
    // always top.
    switch (a) {
        case Alignment::Right: return Qt::AlignRight | Qt::AlignTop;
        case Alignment::Centre: return Qt::AlignHCenter | Qt::AlignTop;
        case Alignment::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

}  // namespace

QColor ToQColor(Colour colour) {
    // All flag bits must be set; a value with only some of them set is read as an RGB colour
    // below.
    if ((colour & ThemeColourFlag) == ThemeColourFlag) {
        const Colour index = colour & ThemeIndexMask;
        const QPalette palette = QApplication::palette();
        for (const auto& t : ThemeRoles)
            if (t.index == index) return palette.color(QPalette::Active, t.role);
        // An unknown theme index becomes the window background colour.
        return palette.color(QPalette::Active, QPalette::Window);
    }
    // Red sits in the low byte, so 0x0000FF is pure red and 0xFF0000 is pure blue.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QFont MapFont(std::string_view family, int height, FontStyle style) {
    QFont font;
    // Names are matched exactly, so "times" or "Courier New" get the sans fonts.
    if (family == "Times") {
        font.setFamilies(QStringList{"Liberation Serif", "DejaVu Serif", "Times New Roman"});
        font.setStyleHint(QFont::Serif);
    } else if (family == "Courier") {
        font.setFamilies(QStringList{"Liberation Mono", "DejaVu Sans Mono", "Courier New"});
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else {  // "MS Sans Serif", "Tahoma" and anything unknown
        font.setFamilies(QStringList{"Liberation Sans", "DejaVu Sans", "Arial"});
        font.setStyleHint(QFont::SansSerif);
    }
    // A negative height gives the pixel size directly; a positive cell height is reduced to the em
    // by integer division.
    int pixels = height < 0 ? -height : height * CellToEmNumerator / CellToEmDenominator;
    // A height of 0, or one small enough to truncate to 0, still gives a 1-pixel font.
    font.setPixelSize(std::max(pixels, 1));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    return font;
}

QString FromSystemText(std::string_view text) {
    const auto size = static_cast<qsizetype>(text.size());
    // A single byte outside valid UTF-8 turns the whole text into Latin-1, one character per byte.
    if (QUtf8StringView(text.data(), size).isValidUtf8()) return QString::fromUtf8(text.data(), size);
    return QString::fromLatin1(text.data(), size);
}

QPoint PlacedOnScreen(QRect frame, QRect available) {
    return {PlacedOnAxis(frame.left(), frame.width(), available.left(), available.width()),
            PlacedOnAxis(frame.top(), frame.height(), available.top(), available.height())};
}

void KeepOnScreen(QWidget* window) {
    // move() places the frame's corner, which pos() gives even before the
    // window system has told the frame's size (frameGeometry() may then sit
    // a border off).
    const QRect frame(window->pos(), window->frameGeometry().size());
    // The screen under the window's centre decides; a window whose centre
    // is on no screen at all goes onto the screen Qt gave it.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    // A window whose centre is on no screen falls back to the screen Qt gave it; with no screen at
    // all, the window stays where it is.
    if (screen == nullptr) screen = window->screen();
    if (screen == nullptr) return;
    const QPoint placed = PlacedOnScreen(frame, screen->availableGeometry());
    // The window is moved only when its position really changes.
    if (placed != frame.topLeft()) window->move(placed);
}

void FillBackground(QWidget* widget, Colour colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, ToQColor(colour));
    widget->setPalette(p);
    // Without auto-fill, Qt does not paint the Window palette colour behind the widget.
    widget->setAutoFillBackground(true);
}

void Place(QWidget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
}

void Draw(QObject* widget, std::function<void()> draw) {
    // The immediate path is taken only with an empty queue; running now while draws still wait
    // would show this write before older ones.
    if (queuedDraws == 0 && QThread::currentThread() == widget->thread()) {
        draw();
        return;
    }
    ++queuedDraws;
    // Counted off when the call has been made, or dropped with its widget.
    std::shared_ptr<void> queued(nullptr, [](void*) { --queuedDraws; });
    // A queued call on `widget` runs on that widget's thread.
    QMetaObject::invokeMethod(
        widget, [draw = std::move(draw), queued = std::move(queued)] { draw(); }, Qt::QueuedConnection);
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, so normal double-click handling is kept before the signal is
    // emitted.
    QLabel::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

// --- label -------------------------------------------------------------------

QtLabel::QtLabel(QWidget* parent, const char* name, QRect geometry, std::string_view fontFamily)
    : family_(fontFamily), widget_(new ClickableLabel(parent)) {
    Place(widget_, name, geometry);
    widget_->setTextFormat(Qt::PlainText);
    widget_->setWordWrap(false);
    // The font and colours come from the model's defaults, since no setter has written them yet.
    applyFont();
    applyColours();
    widget_->setAlignment(ToQtAlignment(alignment_));
}

// Every setter follows one order: record in the model first, then draw, so the model answers at
// once even while the widget lags behind in the queue.
void QtLabel::setVisible(bool v) { Label::setVisible(v); Draw(widget_, [w = widget_, v] { w->setVisible(v); }); }
void QtLabel::setEnabled(bool e) { Label::setEnabled(e); Draw(widget_, [w = widget_, e] { w->setEnabled(e); }); }
void QtLabel::setFocus() { Label::setFocus(); Draw(widget_, [w = widget_] { w->setFocus(); }); }
// Only a visible widget is repainted; repainting a hidden one has no use.
void QtLabel::repaint() { Label::repaint(); Draw(widget_, [w = widget_] { if (w->isVisible()) w->repaint(); }); }
void QtLabel::setCaption(const std::string& c) { Label::setCaption(c); Draw(widget_, [w = widget_, c] { w->setText(Text(c)); }); }
// Each colour setter re-applies text colour, background and opacity together from the recorded
// fields.
void QtLabel::setFontColour(Colour c) { Label::setFontColour(c); applyColours(); }
void QtLabel::setBackground(Colour c) { Label::setBackground(c); applyColours(); }
void QtLabel::setFontStyle(FontStyle s) { Label::setFontStyle(s); applyFont(); }
void QtLabel::setFontHeight(int h) { Label::setFontHeight(h); applyFont(); }
void QtLabel::setAlignment(Alignment a) {
    Label::setAlignment(a);
    Draw(widget_, [w = widget_, a] { w->setAlignment(ToQtAlignment(a)); });
}
void QtLabel::setOpaque(bool o) { Label::setOpaque(o); applyColours(); }

void QtLabel::applyFont() {
    // The lambda copies the values at call time, so a queued draw shows the font as it was when it
    // was written, not as it is later.
    Draw(widget_, [w = widget_, family = family_, height = fontHeight_, style = fontStyle_] {
        w->setFont(MapFont(family, height, style));
    });
}

void QtLabel::applyColours() {
    Draw(widget_, [w = widget_, text = fontColour_, back = background_, opaque = opaque_] {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, ToQColor(text));
        p.setColor(QPalette::Window, ToQColor(back));
        w->setPalette(p);
        w->setAutoFillBackground(opaque);
    });
}

// --- button ------------------------------------------------------------------

QtButton::QtButton(QWidget* parent, const char* name, QRect geometry) : widget_(new QPushButton(parent)) {
    Place(widget_, name, geometry);
    // With auto-default off, a focused button does not become the default button for the Enter
    // key.
    widget_->setAutoDefault(false);
}

void QtButton::setVisible(bool v) { Button::setVisible(v); Draw(widget_, [w = widget_, v] { w->setVisible(v); }); }
void QtButton::setEnabled(bool e) { Button::setEnabled(e); Draw(widget_, [w = widget_, e] { w->setEnabled(e); }); }
void QtButton::setFocus() { Button::setFocus(); Draw(widget_, [w = widget_] { w->setFocus(); }); }
void QtButton::repaint() { Button::repaint(); Draw(widget_, [w = widget_] { if (w->isVisible()) w->repaint(); }); }
void QtButton::setCaption(const std::string& c) { Button::setCaption(c); Draw(widget_, [w = widget_, c] { w->setText(Text(c)); }); }

// --- panel -------------------------------------------------------------------

QtPanel::QtPanel(QWidget* parent, const char* name, QRect geometry) : widget_(new QFrame(parent)) {
    Place(widget_, name, geometry);
    widget_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    widget_->setLineWidth(2);
    // Draws the model's initial background through the same setter that later writes use.
    setBackground(background_);
}

void QtPanel::setVisible(bool v) { Panel::setVisible(v); Draw(widget_, [w = widget_, v] { w->setVisible(v); }); }
void QtPanel::setEnabled(bool e) { Panel::setEnabled(e); Draw(widget_, [w = widget_, e] { w->setEnabled(e); }); }
void QtPanel::repaint() { Panel::repaint(); Draw(widget_, [w = widget_] { if (w->isVisible()) w->repaint(); }); }

void QtPanel::setBackground(Colour c) {
    Panel::setBackground(c);
    Draw(widget_, [w = widget_, c] { FillBackground(w, c); });
}

// --- progress bar --------------------------------------------------------------

QtProgressBar::QtProgressBar(QWidget* parent, const char* name, QRect geometry) : widget_(new QProgressBar(parent)) {
    Place(widget_, name, geometry);
    widget_->setTextVisible(false);
    applyRange();
    applyLook();
}

void QtProgressBar::setVisible(bool v) { ProgressBar::setVisible(v); Draw(widget_, [w = widget_, v] { w->setVisible(v); }); }
void QtProgressBar::setEnabled(bool e) { ProgressBar::setEnabled(e); Draw(widget_, [w = widget_, e] { w->setEnabled(e); }); }
void QtProgressBar::repaint() { ProgressBar::repaint(); Draw(widget_, [w = widget_] { if (w->isVisible()) w->repaint(); }); }
// Each range setter re-sends minimum, maximum and position together, because clamping depends on
// all three.
void QtProgressBar::setPosition(int p) { ProgressBar::setPosition(p); applyRange(); }
void QtProgressBar::setMinimum(int m) { ProgressBar::setMinimum(m); applyRange(); }
void QtProgressBar::setMaximum(int m) { ProgressBar::setMaximum(m); applyRange(); }
void QtProgressBar::setSmooth(bool s) { ProgressBar::setSmooth(s); applyLook(); }
void QtProgressBar::setState(BarState s) { ProgressBar::setState(s); applyLook(); }

void QtProgressBar::applyRange() {
    // The bar shows its position clamped to the range; an empty range would
    // make Qt draw a "busy" animation, which this bar never means.
    const int low = minimum_;
    // For example, minimum 0, maximum 0 and position 5 give the range 0..1 and the value 1.
    const int high = std::max(maximum_, minimum_ + 1);
    const int value = std::clamp(position_, low, high);
    Draw(widget_, [w = widget_, low, high, value] {
        w->setRange(low, high);
        w->setValue(value);
    });
}

void QtProgressBar::applyLook() {
    // Error takes precedence, then Paused; every other state is drawn green.
    const char* colour = state_ == BarState::Error ? BarErrorColour
                         : state_ == BarState::Paused ? BarPausedColour
                                                      : BarNormalColour;
    QString chunk = QStringLiteral("background-color: %1;").arg(QLatin1String(colour));
    // A stepped bar gets fixed-width chunks with a 1-pixel gap between them; a smooth bar gets one
    // solid chunk.
    if (!smooth_) chunk += QStringLiteral(" width: %1px; margin: 1px;").arg(BarBlockWidth);
    const QString sheet = QStringLiteral("QProgressBar { border: 1px solid palette(dark); background: palette(base); }"
                                         " QProgressBar::chunk { %1 }")
                              .arg(chunk);
    Draw(widget_, [w = widget_, sheet] { w->setStyleSheet(sheet); });
}

// --- status bar ----------------------------------------------------------------

QtStatusBar::QtStatusBar(QWidget* parent, const char* name, QRect geometry, std::span<const int> widths)
    : StatusBar(static_cast<int>(widths.size())), widget_(new QWidget(parent)) {
    Place(widget_, name, geometry);
    auto* row = new QHBoxLayout(widget_);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(2);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        auto* panel = new StatusPanelLabel(widget_);
        panel->setObjectName(QStringLiteral("%1Panel%2").arg(QLatin1String(name)).arg(i));
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setLineWidth(1);
        panel->setContentsMargins(2, 0, 2, 0);
        // A negative height, so the panels use an 11-pixel font.
        panel->setFont(MapFont("MS Sans Serif", -11));
        panel->setMinimumWidth(0);
        const bool last = i + 1 == widths.size();
        // Only the panels before the last get a fixed width from `widths`.
        if (!last) panel->setFixedWidth(widths[i]);
        // The last panel takes the rest whatever its text: a long text is cut
        // to the panel, it never widens the panel.
        panel->setSizePolicy(last ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Preferred);
        // The last panel gets stretch factor 1, so it takes all the width the fixed panels leave.
        row->addWidget(panel, last ? 1 : 0);
        panels_.push_back(panel);
    }
}

StatusPanelLabel* QtStatusBar::panelWidget(int index) const {
    // An out-of-range index gives null.
    return index >= 0 && static_cast<std::size_t>(index) < panels_.size() ? panels_[static_cast<std::size_t>(index)] : nullptr;
}

void QtStatusBar::setVisible(bool v) { StatusBar::setVisible(v); Draw(widget_, [w = widget_, v] { w->setVisible(v); }); }
void QtStatusBar::setEnabled(bool e) { StatusBar::setEnabled(e); Draw(widget_, [w = widget_, e] { w->setEnabled(e); }); }
void QtStatusBar::repaint() { StatusBar::repaint(); Draw(widget_, [w = widget_] { if (w->isVisible()) w->repaint(); }); }

void QtStatusBar::setHint(const std::string& text) {
    StatusBar::setHint(text);
    // The panel pointers are copied into the lambda, so the draw does not read panels_ later.
    Draw(widget_, [w = widget_, panels = panels_, text] {
        const QString hint = QString::fromStdString(text);
        w->setToolTip(hint);
        for (StatusPanelLabel* panel : panels) panel->setHint(hint);
    });
}

void QtStatusBar::setPanelText(int index, const std::string& text) {
    StatusBar::setPanelText(index, text);
    // For an index with no panel, the text is still recorded and the hook is still called.
    if (StatusPanelLabel* panel = panelWidget(index)) Draw(panel, [panel, text] { panel->setFullText(Text(text)); });
    // The hook runs at once on the caller's thread, not through the draw queue.
    if (hook_) hook_(index, text);
}

void StatusPanelLabel::setFullText(const QString& text) {
    fullText_ = text;
    // The tooltip always gets the whole text, whatever part of it fits the panel.
    showTip();
    showFitting();
}

void StatusPanelLabel::setHint(const QString& hint) {
    hint_ = hint;
    showTip();
}

void StatusPanelLabel::showTip() {
    QStringList lines;
    for (const QString& line : {fullText_, hint_})
        if (!line.isEmpty()) lines << line;
    setToolTip(lines.join(QLatin1Char('\n')));
}

void StatusPanelLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The text is cut again at each size change, so a panel that grows shows more of it.
    showFitting();
}

void StatusPanelLabel::showFitting() {
    // As QLabel lays out its text: a framed label with a negative indent
    // indents it by half an 'x', less the margin.
    int indentation = std::max(indent(), 0);
    // For example, with a content width of 100, margin 0 and an 'x' 6 pixels wide, the indentation
    // is 3 and room is 97.
    if (indent() < 0 && frameWidth() > 0) indentation = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    const int room = contentsRect().width() - 2 * margin() - indentation;
    // Room is never negative; with no room, the text is cut down as far as it can go.
    setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(room, 0)));
}

QFrame* MakeBevel(QWidget* parent, const char* name, QRect geometry) {
    auto* bevel = new QFrame(parent);
    Place(bevel, name, geometry);
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Lowered below its siblings, so the bevel stays behind the controls drawn over it.
    bevel->lower();
    return bevel;
}

}  // namespace torvane
