/*
 * Words the four texts of a share card, from either a milestone or a special unlock.
 */
#include "Features/Collection/ShareCardContent.h"

#include "Models/LocalizedNumber.h"

#include <QLocale>

ShareCardContent ShareCardContent::milestone(const Milestone &milestone)
{
    QString highlight = milestone.title;
    if (!highlight.isEmpty())
        highlight = highlight.left(1).toUpper() + highlight.mid(1);
    return { u"I've written"_qs, highlight, u"with my voice"_qs,
        LocalizedNumber::grouped(milestone.words) + u" words dictated"_qs };
}

ShareCardContent ShareCardContent::unlocked(const Special &special)
{
    QString footer = special.done;
    if (footer.startsWith(u"You "_qs))
        footer = u"I "_qs + footer.mid(4);
    return { u"I unlocked"_qs, special.character.name, u"on Tavro"_qs, footer };
}
