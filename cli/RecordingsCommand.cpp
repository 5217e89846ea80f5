#include "cli/RecordingsCommand.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CliSupport.h"
#include "cli/PlaybackTool.h"
#include "cli/SnapshotCommand.h"

namespace orvela::cli {

namespace {

// A recording server answers a page at a time; no camera holds more pages than this.
constexpr int kMaxPages = 1000000;

// "YYYYMMDD" or "YYYYMMDDHHMMSS" as the start day and the start time (DDHHMMSS).
bool ParseFrom(const std::string& text, int32_t& day, uint32_t& time)
{
    if ((text.size() != 8 && text.size() != 14) ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    day = std::stoi(text.substr(0, 8));
    const uint32_t hms = text.size() == 14 ? uint32_t(std::stoul(text.substr(8))) : 0;
    const uint32_t dd = uint32_t(day % 100);
    if (day / 10000 == 0 || (day / 100) % 100 < 1 || (day / 100) % 100 > 12 || dd < 1 || dd > 31 ||
        hms / 10000 > 23 || (hms / 100) % 100 > 59 || hms % 100 > 59)
        return false;
    time = dd * 1000000u + hms;
    return true;
}

// The filled rows of a page, oldest first.
std::vector<PageRow> OldestFirst(const PageRows& rows)
{
    std::vector<PageRow> v;
    for (const PageRow& r : rows)
        if (r.m_nStart != 0) v.push_back(r);
    std::reverse(v.begin(), v.end());
    return v;
}

}  // namespace

int RunRecordingsCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Lists the recordings of one camera of a recording server (\"Tesmo DVR\" or \"Tesmo\n"
        "Video Server\"), one a line as YYYY-MM-DD HH:MM:SS, oldest first: all of them, or\n"
        "those from --from on.\n" +
            PlaybackToolHelp(),
        "orvela recordings"};
    PlaybackToolOptions o;
    AddPlaybackOptions(app, o);
    std::string from;
    app.add_option("--from", from, "First day and time: YYYYMMDD or YYYYMMDDHHMMSS");
    std::u16string password;
    if (const int rc =
            ParseToolArguments(app, argc, argv, o.m_szPasswordEnv, o.m_szPasswordFile, password);
        rc >= 0)
        return rc;
    int32_t startDay = -1;
    uint32_t startTime = 0;
    if (!from.empty() && !ParseFrom(from, startDay, startTime)) {
        PrintError("--from takes YYYYMMDD or YYYYMMDDHHMMSS, not " + from);
        return kExitUsage;
    }

    PlaybackToolSink sink;
    PlaybackToolSession session(sink);
    int rc = session.Open(o, password, startDay, startTime);
    std::fill(password.begin(), password.end(), u'\0');
    if (rc != kExitOk) return rc;
    PlaybackContext& c = session.Context();
    std::vector<PageRow> all;
    if (!c.NoRecordings()) {
        // Without a start the camera change showed the newest page; with one, the first page
        // from it on. Pages run backwards or forwards from there until one finds nothing.
        const bool forwards = startDay >= 0;
        std::vector<std::vector<PageRow>> pages;
        for (int n = 0; n < kMaxPages; ++n) {
            std::vector<PageRow> page = OldestFirst(c.Page());
            if (page.empty()) break;
            pages.push_back(std::move(page));
            if (forwards)
                c.NextPage();
            else
                c.PreviousPage();
            if ((rc = session.Check()) != kExitOk) return rc;
        }
        if (!forwards) std::reverse(pages.begin(), pages.end());
        for (const auto& p : pages) all.insert(all.end(), p.begin(), p.end());
    }
    for (const PageRow& r : all) {
        const uint32_t d = r.m_nDay;
        const uint32_t t = r.m_nStart % 1000000u;
        std::printf("%04u-%02u-%02u %02u:%02u:%02u\n", d / 10000, (d / 100) % 100, d % 100,
                    t / 10000, (t / 100) % 100, t % 100);
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace orvela::cli
