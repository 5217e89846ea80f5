/*
 * Walks one camera's recordings, spread over several days, in pages that run backwards or
 * forwards. A position is a day index plus an index into that day's listing. Reset prepares the
 * days, Previous and Next continue from the edges of the page last shown, and Close plants a jump
 * for the next forward page. The edges are stored only after a run has found an entry, so an empty
 * or failed run can be repeated from the same place.
 */
#include "playback/PlaybackCursor.h"

#include <algorithm>

namespace orvela {

void PlaybackCursor::CutAtZero(std::vector<uint32_t>& days)
{
    const auto zero = std::find(days.begin(), days.end(), 0u);
    // A list of 20240101, 20240102, 0, 7 keeps its first two days, while one that begins with 0 is
    // left whole.
    if (zero != days.begin() && zero != days.end()) days.erase(zero, days.end());
}

bool PlaybackCursor::Reset(const std::vector<uint32_t>& days, int32_t startDay)
{
    m_Days = days;
    CutAtZero(m_Days);
    m_nFirstDay = 0;
    m_nCurrentDay = m_Days.empty() ? -1 : int(m_Days.size()) - 1;
    m_nFetchedDay = -1;
    m_Listing.clear();
    m_bShown = false;
    m_bJump = false;
    m_Newest = m_Oldest = m_Forward = Pos{};
    // For days 20240101, 20240103 and 20240105, a start day of 20240102 gives index 1. A start day
    // of 20240106 gives index 3, one past the end, which HasDays reports as no days.
    if (startDay >= 0 && !m_Days.empty()) {
        const auto first = std::find_if(m_Days.begin(), m_Days.end(), [&](uint32_t d) {
            return int64_t(d) >= int64_t(startDay);
        });
        m_nFirstDay = int(first - m_Days.begin());
        m_nCurrentDay = HasDays() ? m_nFirstDay : -1;
    }
    return HasDays();
}

const std::vector<uint32_t>* PlaybackCursor::Listing(int day)
{
    if (day != m_nFetchedDay) {
        // The index is dropped before the fetch, so a failed day is not mistaken for a cached one
        // and is fetched again next time. The returned pointer refers to m_Listing, whose contents
        // change when another day is fetched.
        m_nFetchedDay = -1;
        m_Listing.clear();
        if (!m_Fetch(m_Days[size_t(day)], m_Listing)) {
            m_Listing.clear();
            return nullptr;
        }
        m_nFetchedDay = day;
    }
    return &m_Listing;
}

bool PlaybackCursor::Previous(PageRows& rows)
{
    rows = PageRows{};
    if (!HasDays()) return true;
    // Walk backwards from just before `end`, which is exclusive.
    Pos end = m_Oldest;
    if (!m_bShown) {
        const int last = int(m_Days.size()) - 1;
        const std::vector<uint32_t>* l = Listing(last);
        if (!l) return false;
        end = Pos{last, int(l->size())};
    }
    Pos taken[kPageRows];
    int n = 0;
    while (n < kPageRows) {
        if (end.m_nPos > 0) {
            --end.m_nPos;
            const std::vector<uint32_t>* l = Listing(end.m_nDay);
            if (!l) return false;
            rows[size_t(n)] = PageRow{(*l)[size_t(end.m_nPos)], m_Days[size_t(end.m_nDay)]};
            taken[n++] = end;
            continue;
        }
        // A day with no entries leaves the position at 0, so the loop steps back over it. If the
        // last day has 9 entries and the one before has 3, the first page takes all 9 and then
        // index 2 of the earlier day.
        if (end.m_nDay - 1 < m_nFirstDay) break;
        --end.m_nDay;
        const std::vector<uint32_t>* l = Listing(end.m_nDay);
        if (!l) return false;
        end.m_nPos = int(l->size());
    }
    if (n == 0) return true;
    m_Newest = taken[0];
    m_Oldest = taken[n - 1];
    m_bShown = true;
    return true;
}

bool PlaybackCursor::Next(PageRows& rows)
{
    rows = PageRows{};
    if (!HasDays()) return true;
    Pos at{m_nCurrentDay, 0};
    // A pending jump wins over the page last shown; with neither, the run starts at the current
    // day's first entry.
    if (m_bJump)
        at = m_Forward;
    else if (m_bShown)
        at = Pos{m_Newest.m_nDay, m_Newest.m_nPos + 1};
    Pos taken[kPageRows];
    int n = 0;
    while (n < kPageRows && at.m_nDay < int(m_Days.size())) {
        const std::vector<uint32_t>* l = Listing(at.m_nDay);
        if (!l) return false;
        // This also handles a start just after a day's last entry, moving on to the next day, and
        // passes over empty days.
        if (at.m_nPos >= int(l->size())) {
            at = Pos{at.m_nDay + 1, 0};
            continue;
        }
        // Oldest first into row 9, so the filled rows read newest first from the top.
        rows[size_t(kPageRows - 1 - n)] =
            PageRow{(*l)[size_t(at.m_nPos)], m_Days[size_t(at.m_nDay)]};
        taken[n++] = at;
        ++at.m_nPos;
    }
    if (n == 0) return true;
    // The jump is used up only by a page that found something.
    m_bJump = false;
    m_Oldest = taken[0];
    m_Newest = taken[n - 1];
    m_bShown = true;
    return true;
}

bool PlaybackCursor::Close(int32_t startDay, uint32_t startTime)
{
    if (!HasDays()) return true;
    const std::vector<uint32_t>* l = Listing(m_nCurrentDay);
    if (!l) return false;
    Pos at{m_nCurrentDay, 0};
    // The time matters only on the start day itself; a later current day begins at its first
    // entry. With a start time of 31120000, a listing of 31080000, 31130000 gives position 1.
    if (int64_t(m_Days[size_t(m_nCurrentDay)]) == int64_t(startDay)) {
        const auto first =
            std::find_if(l->begin(), l->end(), [&](uint32_t t) { return t >= startTime; });
        at.m_nPos = int(first - l->begin());
        // Nothing that late on this day means the next day's start. That may be one past the last
        // day, where Next finds no rows.
        if (first == l->end()) at = Pos{m_nCurrentDay + 1, 0};
    }
    m_Forward = at;
    m_bJump = true;
    return true;
}

}  // namespace orvela
