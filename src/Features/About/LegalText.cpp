/*
 * Builds two legal documents, the privacy policy and the terms of use, out of text written here.
 * Each public accessor makes its document on the first call and hands out the same object from
 * then on. The making goes through small helpers: section() fills the placeholders for the maker
 * and the support address in its paragraphs, and document() does so in the introduction and adds
 * the title and the shared date. The sections are therefore finished before document() receives
 * them.
 */
#include "Features/About/LegalText.h"

#include "Foundation/PlatformTexts.h"

namespace {
// Because both documents carry this one value, rewording only one of them and changing it here
// moves the date of the other as well. It is plain text, passed on as typed and not formatted for
// the user's language. It is set up with the program's static data, so the documents are to be
// asked for once the program is running, not from another file's static initialiser.
const QString lastUpdated = QStringLiteral("12 October 2026");

// Takes the text by value, so the replacements work on a copy and the caller's string stays as it
// was. Every occurrence is replaced, and a text without placeholders comes back unchanged. The
// match is exact and case-sensitive: "%Maker%" or "%maker" would stay in the text as written.
QString withContacts(QString text)
{
    // The second replacement runs over the result of the first, so a maker's name containing
    // "%email%" would have that filled in too. For the contact paragraph "%maker%, %email%", the
    // first step leaves "%email%" standing after the comma and the second turns it into the
    // address.
    return text.replace(u"%maker%"_qs, LegalText::maker.toString())
        .replace(u"%email%"_qs, LegalText::supportEmail.toString());
}

// Only the paragraphs go through withContacts(); the heading is taken as given, so a placeholder
// in a heading would remain there literally. Each list entry stays one paragraph, in the same
// order, whatever line breaks it has inside: the five dashed lines of "The short version" are one
// entry with "\n" between them, while "When Tavro uses our servers" has four entries.
LegalSection section(const QString &heading, const QList<QString> &paragraphs)
{
    // The paragraph list starts empty and grows in the loop, so an empty input gives a heading
    // alone.
    LegalSection made { heading, {} };
    for (const QString &paragraph : paragraphs)
        made.paragraphs.append(withContacts(paragraph));
    return made;
}

// The sections are expected to come from section(): their text is not searched here, so one put
// together by hand would keep its placeholders. The title is not searched either.
LegalDocument document(const QString &title, const QString &intro, const QList<LegalSection> &sections)
{
    // The values reach the members by position, so reordering the members of LegalDocument needs
    // the same change here. Title and date are both QString, so a swap of the two could compile
    // unnoticed.
    return LegalDocument { title, lastUpdated, { withContacts(intro) }, sections };
}

// The wording states what the program does, so a change of behaviour has to be checked against it.
// "The clipboard", for one, says that the earlier contents come back after about two seconds
// unless something else was copied, that the text carries the concealed, transient and
// password-manager markers, and that it stays on the clipboard when another application is in
// front. The header of TextInsertionManager describes the same behaviour.
LegalDocument makePrivacy()
{
    // Neighbouring string pieces with no comma between them are joined into one literal; pieces
    // without the u prefix take it from the others, and the closing _qs applies to the whole. The
    // space at a join must stand inside one of the pieces, or two words run together. A comma
    // after _qs starts a new paragraph: the section on optional counts has three that way. One
    // heading comes from PlatformTexts, so its wording is changed there.
    return document(QStringLiteral("Privacy Policy"),
        u"Tavro is made by %maker% (\"we\", \"us\"). This policy explains what Tavro does with your information. "
        "In one sentence: your dictation history stays on your computer, we never keep your audio or your words, and "
        "anonymous counts are collected only if you agree."_qs,
        {
            section(u"The short version"_qs,
                { u"- Dictating on this computer sends nothing anywhere: speech is recognised on the device, and "
                  "translation with Apertium runs on the device too.\n"
                  "- Cloud accuracy, voices and translation through Tavro send your audio or text to our server and "
                  "its "
                  "service providers only to get the result back, and the result is not kept.\n"
                  "- Your history, dictionary, voices and settings stay on your computer.\n"
                  "- We never take screenshots, log keystrokes, read window titles or sell your data.\n"
                  "- Anonymous usage counts and crash reports are off unless you turn them on."_qs }),
            section(u"Who is responsible"_qs,
                { u"%maker% is responsible for the personal information described in this policy. You can reach us at "
                  "%email%."_qs }),
            section(PlatformTexts::Legal::whatStaysHeading.toString(),
                { u"Your saved dictations (the text, the application you dictated into and the date), your dictionary, "
                  "your voices, your settings and your collection progress are stored only on your computer. You "
                  "choose "
                  "how long history is kept (Settings, then Privacy and history) and can clear it at any time. Audio "
                  "is "
                  "not stored once the text has been made."_qs }),
            section(u"When Tavro uses our servers"_qs,
                { u"With Cloud accuracy on, your audio is sent to our server and on to a speech-to-text provider (with "
                  u"a "
                  "second provider as a backup). It is processed there and discarded: neither the audio nor the "
                  "transcript is stored."_qs,
                    u"Voices and translation through Tavro send the dictated text, the voice's settings (such as "
                    "contractions and emoji), your dictionary words and the name of the application you are typing in "
                    "to "
                    "the same server and on to an AI provider (with a backup). Window titles and screen contents are "
                    "never sent, and nothing is stored."_qs,
                    u"Our providers process this only to return the result to you, under their own terms. Some of them "
                    "work in another country; where that happens, the transfer is covered by appropriate safeguards."_qs,
                    u"Using these features is your choice. Tavro works without an account: on-device recognition and "
                    "Apertium translation need no server at all."_qs }),
            section(u"Our service providers"_qs,
                { u"These companies run the service for us, each in its own role: Supabase hosts the database and "
                  "sign-in; a speech-to-text provider and an AI rewriting provider work only when those features are "
                  "on; an e-mail service sends sign-in codes; a web host serves our web site and downloads and, like "
                  "any web host, sees technical details such as your IP address; and a crash-report service receives "
                  "crash reports only when you have turned them on."_qs }),
            section(u"Your account"_qs,
                { u"When you are signed in, your account keeps your e-mail address (to send you sign-in codes), a "
                  "running count of the seconds and words you have used (for the cloud allowance) and your collection "
                  "(total word count, daily streak, unlocked characters, months dictated in and built-in voices "
                  "tried), "
                  "so that it looks the same on every computer. These are counts and names only: your words and audio "
                  "are never kept. To delete your account, write to %email% from the address you sign in with."_qs }),
            section(u"Optional: anonymous counts and crash reports"_qs,
                { u"Both are off until you turn them on, when Tavro asks you once or later in Settings, then Privacy "
                  u"and "
                  "history."_qs,
                    u"Anonymous counts: once a day Tavro sends a random identifier that is not linked to your e-mail "
                    u"or "
                    "account, the versions of Tavro and of your system, your language and that day's counts "
                    "(dictations, "
                    "words, seconds of speech, minutes running, minutes with the window open and the features used). "
                    "Never your words, audio, application names or window titles. Turning the setting off deletes the "
                    "identifier, the counts on your computer and the data we hold for it."_qs,
                    u"Crash reports: after a crash, or when Tavro freezes for a couple of seconds, a report goes to "
                    u"the "
                    "crash-report service with the place in the code, the versions of Tavro and of your system, and "
                    "the "
                    "kind of computer (processor type, memory and model name). It holds no screenshots, no name, no "
                    "e-mail and nothing you said. The service may derive a rough location from the connection and is "
                    "asked not to store IP addresses."_qs }),
            section(u"What we never do"_qs,
                { u"- Take screenshots or record your screen\n"
                  "- Log your keystrokes\n"
                  "- Read window titles or document contents\n"
                  "- Keep your audio or dictated words on our servers\n"
                  "- Sell your data or show ads\n"
                  "- Use advertising trackers"_qs }),
            section(u"The clipboard"_qs,
                { u"To put text at your cursor, Tavro copies it to the clipboard and pastes it, then puts your "
                  u"previous "
                  "clipboard contents back about two seconds later, unless you copied something else in the meantime. "
                  "The text is marked so that clipboard managers that respect the standard markers (such as the "
                  "password-manager hint of KDE's Klipper and the concealed and transient markers) do not record it, "
                  "though some clipboard managers may still see it. If another application is in front when the text "
                  "is ready, nothing is pasted and the text stays on the clipboard for you to place."_qs }),
            section(u"How long we keep things"_qs,
                { u"Account information and usage counts are kept while your account exists. Anonymous counts are kept "
                  "until you turn the setting off. Crash reports are kept for a limited period by the crash-report "
                  "service."_qs }),
            section(u"Your rights"_qs,
                { u"You have the right to a copy of your information, to have it corrected or deleted, to restrict or "
                  "object to its use, and to take it elsewhere. Where we rely on your consent, you can withdraw it at "
                  "any time. To ask, write to %email%. You can also complain to your data-protection authority."_qs }),
            section(u"Why we may use your information"_qs,
                { u"We use your information to provide Tavro to you (our contract with you), to keep the service "
                  u"secure "
                  "and prevent abuse (our legitimate interests), and for anonymous counts and crash reports only with "
                  "your consent."_qs }),
            section(u"Children"_qs,
                { u"Tavro is for people aged 16 and over and is not aimed at anyone younger. If we learn that we hold "
                  "information from someone under 16, we delete it."_qs }),
            section(u"Changes"_qs,
                { u"We may update this policy. If a change is significant, we will tell you in the application."_qs }),
            section(u"Contact"_qs, { u"%maker%, %email%"_qs }),
        });
}

// Some rules here are stated in the privacy policy too and have to agree with it: the minimum age
// of 16, and the deletion of an account by writing to the support address. "What you dictate"
// refers to the Privacy Policy by its title, so a new title there has to be carried over.
LegalDocument makeTerms()
{
    // Each section here holds a single paragraph. The title repeats the raw value of
    // LegalPage::terms, as the policy's title repeats that of LegalPage::privacy, so renaming a
    // page means changing both places.
    return document(QStringLiteral("Terms of Use"),
        u"These terms are the agreement between you and %maker% (\"we\", \"us\") for using Tavro, the dictation "
        "application for your computer. By installing or using Tavro you agree to them. If you do not agree, please "
        "do not use Tavro."_qs,
        {
            section(u"Using Tavro"_qs,
                { u"You must be 16 or over to use Tavro. We give you a personal, non-exclusive, non-transferable "
                  u"licence "
                  "to use Tavro on computers you own or control. Do not copy, modify, reverse engineer or resell it "
                  "beyond what the licences of its open-source parts allow, do not use it in a way that breaks the law "
                  "or anyone's rights, and do not abuse our servers."_qs }),
            section(u"What you dictate"_qs,
                { u"What you dictate is yours. You are responsible for what you say, insert and send, and for checking "
                  "it. You give us only the permission we need to process your audio and text to return the result, as "
                  "the Privacy Policy describes. Do not use Tavro for unlawful, harmful or abusive content."_qs }),
            section(u"Accuracy"_qs,
                { u"Speech recognition and AI are imperfect: Tavro may mishear, mistranslate or tidy your text "
                  "imperfectly. Check anything important, and do not rely on Tavro alone for medical, legal, financial "
                  "or "
                  "safety-critical purposes."_qs }),
            section(u"Availability"_qs,
                { u"Cloud features depend on our servers and on other companies' services and may at times be "
                  "unavailable; dictation on your computer keeps working. Features may change, be suspended or end, "
                  "with notice where reasonable."_qs }),
            section(u"Tavro, the Tavries and sharing"_qs,
                { u"Tavro, its characters, artwork, names and branding belong to %maker%. You may share the cards "
                  u"Tavro "
                  "creates for personal, non-commercial use. All other rights are reserved. Works mentioned in the "
                  "collection belong to their owners and are named only to describe word counts, without any "
                  "connection to them."_qs }),
            section(u"Ending your use"_qs,
                { u"You may stop using Tavro at any time and ask us to delete your account by writing to %email%. We "
                  "may suspend or end your access if you break these terms or abuse the service."_qs }),
            section(u"Our responsibility"_qs,
                { u"Nothing in these terms limits liability that the law does not allow to be limited, such as for "
                  "death or personal injury caused by negligence, for fraud, or your rights as a consumer. Otherwise "
                  "Tavro is provided as it is, without further promises; we are not liable for lost data, lost profits "
                  "or indirect loss, and our total liability to you is limited to the amount you paid us in the twelve "
                  "months before the claim, or 50 pounds if that is more."_qs }),
            section(u"Changes to these terms"_qs,
                { u"We may update these terms. Changes apply from when they are posted, and continuing to use Tavro "
                  "means you accept them."_qs }),
            section(u"Law"_qs,
                { u"These terms are governed by the law of England and Wales, and its courts hear any dispute. If you "
                  "live in Scotland or Northern Ireland, you keep the protection of your local law and may bring a "
                  "claim in your local courts."_qs }),
            section(u"Contact"_qs, { u"%maker%, %email%"_qs }),
        });
}
} // namespace

// The reference stays valid until the process ends, so a caller may keep it without copying the
// document.
const LegalDocument &LegalText::privacy()
{
    // The object is never deleted, so no destructor runs for it at exit and other static objects
    // can still read it while they are being destroyed. The language runs this initialisation
    // once, even if several threads make the first call together: the others wait for it.
    static const LegalDocument &made = *new LegalDocument(makePrivacy());
    return made;
}

// Independent of privacy(): asking for the terms builds the terms alone, and neither accessor has
// to be called before the other.
const LegalDocument &LegalText::terms()
{
    // Allocated and kept as in privacy(): a static LegalDocument held by value would be destroyed
    // at exit, leaving a dangling reference with anyone who still held one.
    static const LegalDocument &made = *new LegalDocument(makeTerms());
    return made;
}
