#pragma once

#include <QColor>

// The design system's palette: every colour a screen draws with comes from here or from its
// caller. All are sRGB at full opacity.
namespace Brand {

inline const QColor paper = QColor::fromRgb(242, 239, 233); // #F2EFE9
inline const QColor white = QColor(Qt::white);
inline const QColor ink = QColor::fromRgb(20, 20, 20); // #141414
inline const QColor orange = QColor::fromRgb(232, 102, 58); // #E8663A
inline const QColor peach = QColor::fromRgb(248, 176, 138); // #F8B08A
inline const QColor navy = QColor::fromRgb(26, 40, 66); // #1A2842
inline const QColor mint = QColor::fromRgb(212, 237, 216); // #D4EDD8
inline const QColor mintInk = QColor::fromRgb(42, 74, 45); // #2A4A2D
inline const QColor mintSoft = QColor::fromRgb(191, 227, 198); // #BFE3C6
inline const QColor forest = QColor::fromRgb(45, 106, 79); // #2D6A4F
inline const QColor leaf = QColor::fromRgb(74, 122, 85); // #4A7A55
inline const QColor violet = QColor::fromRgb(123, 94, 167); // #7B5EA7
inline const QColor violetSoft = QColor::fromRgb(237, 231, 246); // #EDE7F6
inline const QColor violetInk = QColor::fromRgb(92, 53, 160); // #5C35A0
inline const QColor sky = QColor::fromRgb(220, 235, 255); // #DCEBFF
inline const QColor skyInk = QColor::fromRgb(31, 59, 102); // #1F3B66
inline const QColor skyLight = QColor::fromRgb(157, 193, 255); // #9DC1FF
inline const QColor blush = QColor::fromRgb(255, 227, 211); // #FFE3D3
inline const QColor blushInk = QColor::fromRgb(154, 58, 16); // #9A3A10
inline const QColor body = QColor::fromRgb(74, 69, 63); // #4A453F
inline const QColor muted = QColor::fromRgb(107, 101, 92); // #6B655C
inline const QColor subtle = QColor::fromRgb(138, 130, 119); // #8A8277
inline const QColor dim = QColor::fromRgb(168, 162, 154); // #A8A29A
inline const QColor raised = QColor::fromRgb(42, 39, 36); // #2A2724
inline const QColor track = QColor::fromRgb(230, 225, 216); // #E6E1D8
inline const QColor danger = QColor::fromRgb(179, 38, 30); // #B3261E
inline const QColor switchOff = QColor::fromRgb(217, 211, 201); // #D9D3C9
// The placeholder lines of text that is still being written, on a dark card.
inline const QColor skeleton = QColor::fromRgb(58, 54, 50); // #3A3632
inline const QColor shareCard = QColor::fromRgb(248, 246, 241); // #F8F6F1, the share card's paper

// `color` at the given opacity (0 to 1).
inline QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace Brand
