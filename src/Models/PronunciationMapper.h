#pragma once

#include <QList>
#include <QString>

// How a dictionary word sounds (as the recogniser spells it) and how it is written.
struct PronunciationPair
{
    QString spoken;
    QString written;
};

// Rewrites every whole-word occurrence of a spoken form, in any case, as its written form.
class PronunciationMapper
{
public:
    PronunciationMapper() = delete;
    static QString apply(const QList<PronunciationPair> &pairs, const QString &text);
};
