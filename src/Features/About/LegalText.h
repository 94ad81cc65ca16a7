#pragma once

#include <QList>
#include <QString>

// One titled section of a legal document. Each paragraph is shown on its own; a paragraph whose
// lines ("\n") all begin with "- " is shown as a bullet list.
struct LegalSection
{
    QString heading;
    QList<QString> paragraphs;
};

// One complete legal document: `intro` holds the paragraphs shown before the first section.
// Headings are unique within a document, and so are the paragraphs of one section or intro.
struct LegalDocument
{
    QString title;
    QString lastUpdated;
    QList<QString> intro;
    QList<LegalSection> sections;
};

// The privacy policy and the terms of use, built into the program so they read offline.
namespace LegalText {

// Who makes Tavro, and where to write to them.
inline constexpr QStringView maker = u"Marlowvine";
inline constexpr QStringView supportEmail = u"support@tavro.app";

const LegalDocument &privacy();
const LegalDocument &terms();

} // namespace LegalText
