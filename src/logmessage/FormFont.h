#pragma once

#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <cmath>

// The forms are laid out in pixels for a face whose letters are on average 6 pixels wide
// and whose lines are 13 high (an 8-point face at 96 dots an inch). They are shown in
// the desktop's font instead, at the size the user chose, and every size the layout
// fixes (the form's own, the buttons', margins and spacings) grows or shrinks with it,
// across and down separately: the form keeps its designed proportions at any font size.
inline constexpr double DesignedCharWidth = 6;
inline constexpr double DesignedLineHeight = 13;

// How many times wider and taller than the designed face a font's letters are.
inline QSizeF fontScale(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {metrics.horizontalAdvance(letters) / letters.size() / DesignedCharWidth,
            metrics.height() / DesignedLineHeight};
}

// A layout's margins and spacing grown with the font, as the form.
inline void scaleLayout(QLayout* layout, QSizeF scale)
{
    const auto across = [&](int pixels) { return int(std::lround(pixels * scale.width())); };
    const auto down = [&](int pixels) { return int(std::lround(pixels * scale.height())); };
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(across(margins.left()), down(margins.top()), across(margins.right()),
                               down(margins.bottom()));
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        grid->setHorizontalSpacing(across(grid->horizontalSpacing()));
        grid->setVerticalSpacing(down(grid->verticalSpacing()));
    } else {
        layout->setSpacing(down(layout->spacing()));
    }
}

inline void useDesktopFont(QWidget* form)
{
    const QFont desktop = QApplication::font();
    form->setFont(desktop);
    const QSizeF scale = fontScale(desktop);
    const auto across = [&](int pixels) { return int(std::lround(pixels * scale.width())); };
    const auto down = [&](int pixels) { return int(std::lround(pixels * scale.height())); };
    const auto scaled = [&](QSize size) {
        // Unset bounds (none, or as large as can be) stay unset.
        if (size.width() > 0 && size.width() < QWIDGETSIZE_MAX)
            size.setWidth(across(size.width()));
        if (size.height() > 0 && size.height() < QWIDGETSIZE_MAX)
            size.setHeight(down(size.height()));
        return size;
    };
    // Never larger than the screen: a large font on a small screen still shows it all.
    QSize size = scaled(form->size());
    if (const QScreen* screen = form->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    form->resize(size);
    for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->setMinimumSize(scaled(child->minimumSize()));
        child->setMaximumSize(scaled(child->maximumSize()));
        if (!form->layout()) {
            const QRect designed = child->geometry();
            child->setGeometry(across(designed.x()), down(designed.y()), across(designed.width()),
                               down(designed.height()));
        }
    }
    if (QLayout* layout = form->layout())
        scaleLayout(layout, scale);
}
