#pragma once

// A week of dictations the gallery's screens show: how many days before "today" and at what hour
// each was made, in which application (none: no application known) and what it wrote.
namespace Gallery {

struct SampleSession
{
    int daysAgo;
    int hour;
    const char *app;
    const char *text;
};

inline constexpr SampleSession sampleSessions[] = {
    { 0, 16, "Mail", "Thanks for the notes. I'll send the revised draft over by Friday afternoon at the latest." },
    { 0, 11, "Slack", "Lunch at one? The new place on the corner has a terrace and they do a good soup." },
    { 0, 9, nullptr, "Remember to water the plants and call the landlord about the heating." },
    { 1, 18, "Terminal", "git commit with the message fix the flaky upload test" },
    { 1, 10, "Firefox", "Quarterly numbers look strong. Margins held up better than expected in every region." },
    { 2, 15, "Notes", "A lighthouse keeper who collects lost messages in bottles and answers every one of them." },
    { 4, 14, "Mail", "Could we move our call to Thursday at ten? Something came up on Wednesday morning." },
    { 5, 9, "Slack", "Deploy is done, all green." },
};

} // namespace Gallery
