// SPDX-License-Identifier: MIT
#include "window_controls.h"

#include "whole_text_tip.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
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

// Places every control where the layout table has it in the window as large as it is now. The
// tab control's pages are placed by Qt beside its tab strip, but the layout places a page's
// controls from the tab control's own corner: they are placed again whenever a page moves, and
// they follow the tab control's edges as it grows with the window.
class Placer : public QObject {
public:
    Placer(QWidget& window, double dpi) : QObject(&window), m_window(window), m_dpi(dpi)
    {
        window.installEventFilter(this);
    }

    void add(QWidget* control, const layout::Control& entry)
    {
        m_placed.push_back({control, entry});
        if (entry.kind == Kind::TabControl)
            m_tabs = {static_cast<QTabWidget*>(control), baseRect(entry).size()};
        place(control, entry);
    }

    // Where the page's controls are placed from, once the tab control is made.
    void watchPage(QWidget& page) { page.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                           event->type() == QEvent::Show;
        if (!moved || (watched == &m_window && event->type() != QEvent::Resize))
            return false;
        for (const auto& [control, entry] : m_placed) {
            const bool onWindow = entry.page == layout::kOnWindow;
            if (watched == (onWindow ? &m_window : control->parentWidget()))
                place(control, entry);
        }
        return false;
    }

private:
    QRect baseRect(const layout::Control& entry) const
    {
        using layout::toPixels;
        return QRect(toPixels(entry.left, m_dpi), toPixels(entry.top, m_dpi),
                     toPixels(entry.width, m_dpi), toPixels(entry.height, m_dpi));
    }

    void place(QWidget* control, const layout::Control& entry) const
    {
        using layout::toPixels;
        const QRect base = baseRect(entry);
        if (entry.page == layout::kOnWindow) {
            const QSize smallest(toPixels(layout::kClientWidth, m_dpi),
                                 toPixels(layout::kClientHeight, m_dpi));
            const QSize growth = (m_window.size() - smallest).expandedTo(QSize(0, 0));
            control->setGeometry(layout::grownRect(base, entry.follows, growth));
            return;
        }
        const auto& [tabs, tabsBase] = m_tabs;
        const QSize growth = (tabs->size() - tabsBase).expandedTo(QSize(0, 0));
        const QPoint origin = control->parentWidget()->mapTo(tabs, QPoint(0, 0));
        control->setGeometry(layout::grownRect(base, entry.follows, growth).translated(-origin));
    }

    QWidget& m_window;
    double m_dpi;
    std::pair<QTabWidget*, QSize> m_tabs{nullptr, {}};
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
// Liberation Sans is registered from its file (the program's own copy, or the installed font
// package's file, as the build chose): a font configuration that has not yet listed the system's
// copy, or lists another face first, would otherwise give the window a wider face and clip its
// captions.
void registerWindowFont()
{
    static const QString file = QStringLiteral(DISC_PANEL_WINDOW_FONT_FILE);
    static const bool registered = QFontDatabase::addApplicationFont(file) >= 0;
    if (!registered)
        qWarning("disc_panel: the window's font %s could not be loaded; captions may not fit",
                 qUtf8Printable(file));
}

QFont classicFont(const QString& family)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    return font;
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

namespace {

QWidget* create(const layout::Control& entry, QWidget* parent);

// In the order of the table's tab order; a control that takes no focus is left out.
void setTabOrder(const std::vector<QWidget*>& inTableOrder)
{
    std::vector<std::pair<int, QWidget*>> ordered;
    const auto entries = layout::controls();
    for (std::size_t i = 0; i < entries.size(); ++i)
        ordered.emplace_back(entries[i].tabOrder, inTableOrder[i]);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QWidget* previous = nullptr;
    for (const auto& [order, control] : ordered) {
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace

PanelControls buildControls(QWidget& window, double dpi)
{
    PanelControls built;
    std::vector<QWidget*> inTableOrder;
    using layout::toPixels;
    registerWindowFont();
    // Set before the controls are made, so that every control takes it.
    window.setFont(classicFont(QStringLiteral("Liberation Sans")));
    QTabWidget* tabs = nullptr;
    auto* placer = new Placer(window, dpi);
    for (const layout::Control& entry : layout::controls()) {
        QWidget* parent = &window;
        if (entry.page != layout::kOnWindow) {
            Q_ASSERT(tabs); // the table lists the tab control before the controls of its pages
            parent = tabs->widget(entry.page);
        }
        QWidget* control = create(entry, parent);
        control->setObjectName(layout::objectName(entry));
        entry.store(built, *control);
        inTableOrder.push_back(control);
        nameForScreenReaders(*control, entry);
        if (entry.kind == Kind::TabControl) {
            tabs = static_cast<QTabWidget*>(control);
            for (const char* caption : layout::pageCaptions()) {
                auto* page = new QWidget;
                placer->watchPage(*page);
                tabs->addTab(page, utf8(caption));
            }
        }
        placer->add(control, entry);
    }
    setTabOrder(inTableOrder);
    return built;
}

namespace {

QWidget* create(const layout::Control& entry, QWidget* parent)
{
    const QString text = utf8(entry.text);
    switch (entry.kind) {
    case Kind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setEditText(text);
        new WholeTextTip(*combo->lineEdit());
        return combo;
    }
    case Kind::TextBox: {
        auto* box = new QLineEdit(text, parent);
        new WholeTextTip(*box);
        return box;
    }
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

} // namespace
