// SPDX-License-Identifier: MIT
#pragma once

#include "shown_text.h"

#include <QStyledItemDelegate>

// Draws a view's item texts as shown::drawnText makes them, so that a text from the server can
// neither pass for another nor hold the view on its layout. The items keep their exact texts:
// only what is drawn, and the size worked out for it, is bounded.
class DrawnTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        return shown::drawnText(QStyledItemDelegate::displayText(value, locale));
    }
};
