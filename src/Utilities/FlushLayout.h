#pragma once

#include <QWidget>

// Layouts that add no margin around their items: the tile, card or page that holds them already
// carries the padding, so the items line up with its edges.
namespace FlushLayout {

// A layout of kind `Box` (QVBoxLayout, QHBoxLayout or QGridLayout) without margins, its items
// `spacing` apart; set on `owner`, or, when that is null, to be added to another layout.
template <typename Box> Box *make(QWidget *owner, int spacing)
{
    auto *layout = new Box(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace FlushLayout
