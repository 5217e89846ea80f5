#pragma once

// The worker's paging cursor over one camera's recordings. The recordings form one sequence:
// for each day from the first not before the start day to the last, that day's start values
// in listing order (both taken as ascending). A page is a run of up to ten consecutive
// entries; backward pages end just before the oldest entry of the page last shown, forward
// pages start just after its newest (or where the start-time jump put them). A run that finds
// nothing leaves the rows empty and the cursor where it was.
//
// Day listings are fetched through the given routine when a run reaches a day; only the day
// last fetched is kept. Worker thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvela {

struct PageRow {
    uint32_t m_nStart = 0;  // DDHHMMSS; 0 marks an empty row
    uint32_t m_nDay = 0;    // YYYYMMDD
};
inline constexpr int kPageRows = 10;
using PageRows = std::array<PageRow, kPageRows>;

class PlaybackCursor {
public:
    // Fetches one day's start values: 1, or 0 when the listing failed.
    using FetchDay = std::function<bool(uint32_t day, std::vector<uint32_t>& values)>;

    explicit PlaybackCursor(FetchDay fetch) : m_Fetch(std::move(fetch)) {}

    // The camera's days as the server gave them, cut at the first 0 after the first position;
    // a start day (YYYYMMDD, or -1 for none) drops the days before it. False when no day is
    // left (no recordings).
    bool Reset(const std::vector<uint32_t>& days, int32_t startDay);
    [[nodiscard]] bool HasDays() const { return m_nFirstDay < int(m_Days.size()); }
    [[nodiscard]] const std::vector<uint32_t>& Days() const { return m_Days; }

    // Fill rows as described above. 0 when a listing failed (the rows are then cleared).
    [[nodiscard]] bool Previous(PageRows& rows);
    [[nodiscard]] bool Next(PageRows& rows);
    // Puts the forward position at the first recording at or after the start time of the
    // start day (or at the first of the current day when that is later).
    [[nodiscard]] bool Close(int32_t startDay, uint32_t startTime);

    // Day list cut as the worker keeps it: at its first 0 unless that is the first value.
    static void CutAtZero(std::vector<uint32_t>& days);

private:
    struct Pos {
        int m_nDay = 0;
        int m_nPos = 0;
    };
    [[nodiscard]] const std::vector<uint32_t>* Listing(int day);

    FetchDay m_Fetch;
    std::vector<uint32_t> m_Days;
    int m_nFirstDay = 0;
    int m_nCurrentDay = -1;
    int m_nFetchedDay = -1;
    std::vector<uint32_t> m_Listing;
    bool m_bShown = false;  // a page was shown since the reset
    Pos m_Newest;           // newest entry of the page last shown
    Pos m_Oldest;           // oldest entry of the page last shown
    bool m_bJump = false;   // a start-time jump set m_Forward
    Pos m_Forward;
};

}  // namespace orvela
