// SPDX-License-Identifier: MIT
#include "window_controls.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QWebEngineView>

#include <algorithm>
#include <vector>

namespace {

using layout::Kind;

// The tab control's pages are placed by Qt beside its tab strip, but the layout places a page's
// controls from the tab control's own corner. This keeps them there whenever a page moves.
class PagePlacer : public QObject {
public:
    PagePlacer(QTabWidget& tabs, double dpi) : QObject(&tabs), m_tabs(tabs), m_dpi(dpi) {}

    void add(QWidget* control, const layout::Control& entry)
    {
        m_placed.push_back({control, entry});
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::Show) {
            for (const auto& [control, entry] : m_placed) {
                if (control->parentWidget() == watched)
                    place(control, entry);
            }
        }
        return false;
    }

    void place(QWidget* control, const layout::Control& entry) const
    {
        using layout::toPixels;
        const QPoint corner(toPixels(entry.left, m_dpi), toPixels(entry.top, m_dpi));
        const QPoint origin = control->parentWidget()->mapTo(&m_tabs, QPoint(0, 0));
        control->setGeometry(QRect(
            corner - origin, QSize(toPixels(entry.width, m_dpi), toPixels(entry.height, m_dpi))));
    }

private:
    QTabWidget& m_tabs;
    double m_dpi;
    std::vector<std::pair<QWidget*, layout::Control>> m_placed;
};

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// Note texts end their lines with CR LF; the box shows lines, not the characters.
QString shownLines(const char* text)
{
    QString lines = utf8(text);
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    return lines;
}

// The layout's places and sizes were drawn for the classic 8.25 point sans faces; the toolkit's
// default family is about 15 % wider at that size and clips captions. Liberation Sans, made to
// the metrics of Arial, is as narrow as the layout needs, so it stands in wherever the face asked
// for first is not installed.
QFont classicFont(const QString& family)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    return font;
}

// The width in which a text box of this size shows its text without scrolling it.
int lineEditTextWidth(const QLineEdit& box, QSize size)
{
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = QRect(QPoint(0, 0), size);
    option.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
    const QRect contents = box.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &box)
                               .marginsRemoved(box.textMargins());
    // QLineEdit keeps 2 pixels on each side of its text, and the text cursor takes one more.
    constexpr int kInnerMargins = 2 * 2 + 1;
    return contents.width() - kInnerMargins;
}

// Condenses the box's font, a percent at a time, until `text` fits the box whole: a smaller size
// would set its text apart from its neighbours', the same face condensed keeps size and weight.
void condenseToFit(QLineEdit& box, QSize size, const QString& text)
{
    const int width = lineEditTextWidth(box, size);
    QFont font = box.font();
    for (int stretch = 100; stretch >= 50; --stretch) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    box.setFont(font);
}

void nameForScreenReaders(QWidget& control, const layout::Control& entry)
{
    // Qt on Unix names a combo box by the text it shows; its edit field carries the name.
    auto* combo = qobject_cast<QComboBox*>(&control);
    for (QWidget* named : {&control, combo ? static_cast<QWidget*>(combo->lineEdit()) : nullptr}) {
        if (!named)
            continue;
        if (entry.accessibleName)
            named->setAccessibleName(utf8(entry.accessibleName));
        if (entry.description)
            named->setAccessibleDescription(utf8(entry.description));
    }
}

void styleGrid(QTableView& grid)
{
    grid.setFont(classicFont(QStringLiteral("MS Sans Serif")));
    grid.setStyleSheet(QStringLiteral(
        "QTableView { background-color: #808080; gridline-color: #C0C0C0; }"
        "QTableView::item { background-color: palette(base); color: palette(text); }"
        "QTableView::item:selected { background-color: palette(highlight);"
        " color: palette(highlighted-text); }"
        "QHeaderView::section { background-color: palette(button); color: palette(button-text);"
        " border: 1px solid black; }"));
}

} // namespace

WindowControls::WindowControls(QWidget& window, double dpi)
{
    using layout::toPixels;
    // Set before the controls are made, so that every control takes it.
    window.setFont(classicFont(QStringLiteral("Liberation Sans")));
    QTabWidget* tabs = nullptr;
    PagePlacer* placer = nullptr;
    for (const layout::Control& entry : layout::controls()) {
        QWidget* parent = &window;
        if (entry.page != layout::kOnWindow) {
            Q_ASSERT(tabs); // the table lists the tab control before the controls of its pages
            parent = tabs->widget(entry.page);
        }
        QWidget* control = create(entry, parent);
        control->setObjectName(layout::objectName(entry));
        m_controls.insert(control->objectName(), control);
        nameForScreenReaders(*control, entry);
        const QSize size(toPixels(entry.width, dpi), toPixels(entry.height, dpi));
        if (auto* box = qobject_cast<QLineEdit*>(control); box && entry.fitsWhole)
            condenseToFit(*box, size, utf8(entry.fitsWhole));
        if (entry.page == layout::kOnWindow) {
            control->setGeometry(toPixels(entry.left, dpi), toPixels(entry.top, dpi),
                                 toPixels(entry.width, dpi), toPixels(entry.height, dpi));
        } else {
            placer->add(control, entry);
        }
        if (entry.kind == Kind::TabControl) {
            tabs = static_cast<QTabWidget*>(control);
            placer = new PagePlacer(*tabs, dpi);
            for (const char* caption : layout::pageCaptions()) {
                auto* page = new QWidget;
                page->installEventFilter(placer);
                tabs->addTab(page, utf8(caption));
            }
        }
    }
    setTabOrder();
}

QWidget* WindowControls::create(const layout::Control& entry, QWidget* parent)
{
    const QString text = utf8(entry.text);
    switch (entry.kind) {
    case Kind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setEditText(text);
        return combo;
    }
    case Kind::TextBox:
        return new QLineEdit(text, parent);
    case Kind::NoteBox: {
        auto* box = new QPlainTextEdit(shownLines(entry.text), parent);
        box->setEnabled(false);
        return box;
    }
    case Kind::LogBox: {
        auto* box = new QPlainTextEdit(parent);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return box;
    }
    case Kind::Button:
        return new QPushButton(text, parent);
    case Kind::Label: {
        auto* label = new QLabel(text, parent);
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    }
    case Kind::TabControl: {
        auto* tabs = new QTabWidget(parent);
        tabs->setTabPosition(QTabWidget::West);
        tabs->tabBar()->setFont(classicFont(QStringLiteral("Tahoma")));
        return tabs;
    }
    case Kind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->hide();
        return bar;
    }
    case Kind::WebView:
        return new QWebEngineView(parent);
    case Kind::Grid: {
        auto* grid = new QTableView(parent);
        styleGrid(*grid);
        return grid;
    }
    case Kind::Tree:
        return new QTreeWidget(parent); // set up by the device tree that fills it
    }
    Q_UNREACHABLE();
}

void WindowControls::setTabOrder()
{
    std::vector<const layout::Control*> ordered;
    for (const layout::Control& entry : layout::controls())
        ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto* a, const auto* b) { return a->tabOrder < b->tabOrder; });
    QWidget* previous = nullptr;
    for (const layout::Control* entry : ordered) {
        QWidget* control = m_controls.value(layout::objectName(*entry));
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}
