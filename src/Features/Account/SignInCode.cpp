#include "Features/Account/SignInCode.h"

#include <QChar>
#include <QList>
#include <QTextBoundaryFinder>

QString SignInCode::clean(const QString &text)
{
    QString code;
    // A character is a grapheme cluster: a digit carrying a combining mark or a keycap sign is
    // not a plain digit and does not count.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (code.size() < length) {
        const qsizetype end = graphemes.toNextBoundary();
        if (end < 0)
            break;
        const QStringView cluster = QStringView(text).sliced(start, end - start);
        start = end;
        const auto codePoints = cluster.toUcs4();
        if (codePoints.size() != 1)
            continue;
        const char32_t codePoint = codePoints.first();
        if (QChar::category(codePoint) != QChar::Number_DecimalDigit)
            continue;
        const int value = QChar::digitValue(codePoint);
        if (value >= 0 && value <= 9)
            code.append(QChar(u'0' + value));
    }
    return code;
}
