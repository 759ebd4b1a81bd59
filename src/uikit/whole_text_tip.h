// SPDX-License-Identifier: MIT
#pragma once

#include "shown_text.h"

#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

// A single-line box keeps its size, so a text longer than the box is cut at its edge. While it
// is, the box's tooltip holds the whole text, as the box draws it; a text that fits has none.
class WholeTextTip : public QObject {
public:
    explicit WholeTextTip(QLineEdit& box) : QObject(&box), m_box(box)
    {
        box.installEventFilter(this);
        connect(&box, &QLineEdit::textChanged, this, &WholeTextTip::update);
    }

    // The width in which `box`, at `size`, shows its text without scrolling it.
    static int textWidth(const QLineEdit& box, QSize size)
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

    // A tooltip that shows `text` as it is: a tooltip that looks like markup is taken for
    // markup, so it is always given as markup, with the text escaped and its blanks kept.
    static QString plainTip(const QString& text)
    {
        return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            update();
        return false;
    }

private:
    void update()
    {
        const QString text = m_box.text();
        const bool fits =
            m_box.fontMetrics().horizontalAdvance(text) <= textWidth(m_box, m_box.size());
        m_box.setToolTip(fits ? QString() : plainTip(text));
    }

    QLineEdit& m_box;
};

// Shows a text from the server in a single-line box as every control draws server text
// (shown::drawnText), from its start; the caller keeps the exact text.
inline void showServerText(QLineEdit& box, const QString& exact)
{
    box.setText(shown::drawnText(exact));
    box.setCursorPosition(0);
}
