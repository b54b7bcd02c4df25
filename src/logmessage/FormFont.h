#pragma once

#include <QFont>
#include <QWidget>

// The forms are designed in Tahoma; where it is missing, the desktop's sans-serif
// stands in rather than whatever font the system would pick first.
inline void useDesignedFont(QWidget* form)
{
    QFont designed = form->font();
    designed.setStyleHint(QFont::SansSerif);
    form->setFont(designed);
}
