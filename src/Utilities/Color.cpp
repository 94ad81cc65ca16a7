/*
 * Turns hexadecimal text into a colour and blends two colours channel by channel.
 */
#include "Utilities/Color.h"

#include <QString>

std::optional<QColor> Color::fromHex(QStringView hex)
{
    QStringView digits = hex.trimmed();
    // Any number of "#" goes, but white space behind one stays, so "# E8663A" is refused.
    while (digits.startsWith(u'#'))
        digits = digits.mid(1);
    while (digits.endsWith(u'#'))
        digits.chop(1);
    if (digits.size() != 6)
        return std::nullopt;
    // Checked by hand because toUInt() in base 16 would also accept a prefix, as in "0x1234".
    for (const QChar c : digits) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const uint value = digits.toString().toUInt(nullptr, 16);
    // "E8663A" splits into e8, 66 and 3a, giving 232, 102 and 58.
    return QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QColor Color::mix(const QColor &from, const QColor &to, qreal fraction)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * fraction),
        float(from.greenF() + (to.greenF() - from.greenF()) * fraction),
        float(from.blueF() + (to.blueF() - from.blueF()) * fraction),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * fraction));
}
