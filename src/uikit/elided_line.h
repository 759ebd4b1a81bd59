// SPDX-License-Identifier: MIT
#pragma once

#include <QEvent>
#include <QLabel>

// A one-line label that shows as much of its text as its width takes, again at every change of
// its size: a text that does not fit ends in an ellipsis. Its tooltip always holds the whole
// text; so does its accessible name, which the caller sets (speakText).
class ElidedLine : public QObject {
public:
    explicit ElidedLine(QLabel& label) : QObject(&label), m_label(label)
    {
        label.installEventFilter(this);
    }

    void setText(const QString& text)
    {
        m_text = text;
        m_label.setToolTip(text);
        update();
    }
    const QString& text() const { return m_text; }
    // The label shows less than its text.
    bool elided() const { return m_label.text() != m_text; }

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
        m_label.setText(m_label.fontMetrics().elidedText(m_text, Qt::ElideRight,
                                                         m_label.contentsRect().width()));
    }

    QLabel& m_label;
    QString m_text;
};
