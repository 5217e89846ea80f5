/*
 * Serves the hub's pictures over HTTP with libmicrohttpd: index, status and metrics pages answered
 * at once, single JPEG snapshots, and endless multipart streams that the library pulls through a
 * reader callback. A request with no picture to send yet is suspended and entered in the parked
 * set instead of holding a thread. The hub's listener wakes one waker thread, which scans that set
 * and resumes whatever has a new picture or has run out of time. The parked set is guarded by
 * m_Lock, under which the hub is also asked for its newest picture; the wake counter has a lock of
 * its own.
 */
#include "bridge/HttpFront.h"

#include <cstring>
#include <new>
#include <vector>

#include <microhttpd.h>

#include "bridge/RequestPath.h"
#include "platform/kernel/Socket.h"

namespace orvela::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// Goes into both the response's content type and the line before each part; the client finds the
// parts only while the two agree.
constexpr const char* kBoundary = "orvelaframe";
constexpr const char* kRealm = "Orvela relay";
// A parked stream is looked at again after this even without a new picture, so a client that
// went away is noticed while its camera is silent.
constexpr auto kStreamRecheck = std::chrono::seconds(1);
// The waker's own slice: how late a snapshot's deadline may be noticed.
constexpr auto kWakerSlice = std::chrono::milliseconds(50);

// The same length, and no early return, whatever the texts hold.
bool SameText(const std::string& a, const std::string& b)
{
    // The length difference has to be noted here because the loop pads the shorter text with
    // zeros: "ab" against "ab" plus a NUL byte would otherwise compare equal.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    const std::string& longer = a.size() >= b.size() ? a : b;
    for (size_t i = 0; i < longer.size(); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

// The body of a snapshot: the shared picture, held until the library has sent it.
struct SnapshotBody {
    SharedFrame m_pFrame;
};

// Copies the slice at `pos`, at most `max` bytes. A picture of 50000 bytes read with a max of
// 32768 goes out as 32768 and then 17232.
ssize_t ReadSnapshot(void* cls, uint64_t pos, char* buf, size_t max)
{
    const auto& body = *static_cast<SnapshotBody*>(cls);
    const size_t length = body.m_pFrame->m_nLength;
    if (pos >= length) return MHD_CONTENT_READER_END_OF_STREAM;
    const size_t n = std::min(max, length - size_t(pos));
    std::memcpy(buf, body.m_pFrame->m_pBytes.get() + pos, n);
    return ssize_t(n);
}

void FreeSnapshot(void* cls) { delete static_cast<SnapshotBody*>(cls); }

}  // namespace

// One snapshot or stream request. While it is parked the waker reads it under m_Lock; otherwise
// only the library's callbacks for its connection touch it. A snapshot is freed by OnCompleted and
// a stream by FreeStream, and both take it out of the parked set first, since that set holds bare
// pointers.
struct HttpFront::Parked {
    enum class Kind { Stream, Snapshot };
    Kind m_Kind = Kind::Stream;
    MHD_Connection* m_pConnection = nullptr;
    int m_nDevice = -1;
    int m_nCamera = 0;
    // The picture a stream sent last. It stays 0 for a snapshot, and as a camera's pictures count
    // from 1, any picture at all then differs from it.
    uint64_t m_nLastSequence = 0;
    Clock::time_point m_Until{};     // resumed by then at the latest
    Clock::time_point m_Deadline{};  // a snapshot: no picture by then gets 503
    bool m_bParked = false;          // m_Lock
    // A stream: its place at the hub and the part being sent.
    StreamTicket m_Ticket;
    // Held until the next part begins, so the bytes stay valid across reader calls even after the
    // hub has moved on to a newer picture.
    SharedFrame m_pFrame;
    std::string m_szHeader;
    // Counts through the whole part: header, picture and the two closing bytes.
    size_t m_nOffset = 0;
};

namespace {

MHD_Result RequestTrampoline(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, size_t*, void** state)
{
    return static_cast<HttpFront*>(cls)->OnRequest(connection, url, method, state) ? MHD_YES
                                                                                     : MHD_NO;
}

void CompletedTrampoline(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    static_cast<HttpFront*>(cls)->OnCompleted(state);
}

// The stream's reader needs its front: the response's closure carries both.
struct StreamClosure {
    HttpFront* m_pFront;
    HttpFront::Parked* m_pStream;
};

ssize_t StreamTrampoline(void* cls, uint64_t pos, char* buf, size_t max)
{
    auto* c = static_cast<StreamClosure*>(cls);
    return ssize_t(c->m_pFront->ReadStream(*c->m_pStream, pos, buf, max));
}

// Runs when the response's last reference goes, whether the client left, the stream ended or the
// response was never queued.
void FreeStreamTrampoline(void* cls)
{
    auto* c = static_cast<StreamClosure*>(cls);
    c->m_pFront->FreeStream(c->m_pStream);
    delete c;
}

}  // namespace

HttpFront::HttpFront(CameraHub& hub, FrontOptions options)
    : m_Hub(hub), m_Options(std::move(options))
{
}

HttpFront::~HttpFront() { Stop(); }

// Builds up in order: socket, waker, hub listener, daemon. The waker runs before the first request
// can arrive, so a parked connection has someone to resume it. On failure `error` is filled.
bool HttpFront::Start(std::string& error)
{
    uint32_t address = 0;
    if (!plat::ParseDottedIPv4(m_Options.m_szHost.c_str(), address)) {
        error = "not an IPv4 address: " + m_Options.m_szHost;
        return false;
    }
    uint16_t bound = 0;
    // The library takes the descriptor over and closes it when it stops.
    const int listener = plat::OpenListener(address, uint16_t(m_Options.m_nPort), 64, bound);
    if (listener < 0) {
        error = "cannot listen on " + m_Options.m_szHost + ":" + std::to_string(m_Options.m_nPort);
        return false;
    }
    if (!m_Waker.Start([this] {
            Waker();
            return 0u;
        })) {
        plat::Socket(listener).Close();
        error = "cannot start a thread";
        return false;
    }
    // The hub keeps a bare pointer to this object and nothing here takes it back, so this object
    // must outlive the hub's calls. The hub wants its listener set before its own Start.
    m_Hub.SetListener([this] { Wake(); });

    // Without MHD_ALLOW_SUSPEND_RESUME the library does not permit the suspending that Park relies
    // on.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME;
    if (m_Options.m_bTls) flags |= MHD_USE_TLS;
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_LISTEN_SOCKET, listener, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, m_Options.m_nTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, m_Options.m_nMaxConnections, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&CompletedTrampoline), this},
    };
    if (m_Options.m_bTls) {
        // Certificate and key are passed as pointers into m_Options, so those strings must stay
        // unchanged while the daemon uses them.
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_Options.m_szCertPem.c_str())});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_Options.m_szKeyPem.c_str())});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    m_pDaemon = MHD_start_daemon(flags, bound, nullptr, nullptr,
                                 &RequestTrampoline, this, MHD_OPTION_ARRAY, items.data(),
                                 MHD_OPTION_END);
    if (!m_pDaemon) {
        plat::Socket(listener).Close();
        error = "cannot serve HTTP on " + m_Options.m_szHost + ":" + std::to_string(bound) +
                (m_Options.m_bTls ? " (do the certificate and the key fit?)" : "");
        // The waker is already running here; Stop ends and joins it.
        Stop();
        return false;
    }
    m_nPort = bound;
    return true;
}

void HttpFront::Stop()
{
    // Set before m_Lock is taken: a request that gets the lock after the loop below sees the stop
    // and does not park, and one that parked earlier is resumed by the loop.
    m_bStopping = 1;
    {
        // A suspended connection must be resumed before the library stops; once the stop is
        // set nothing parks again, and each answers or ends at its next call.
        std::lock_guard<std::mutex> lock(m_Lock);
        for (Parked* p : m_Parked) {
            p->m_bParked = false;
            MHD_resume_connection(p->m_pConnection);
        }
        m_Parked.clear();
    }
    if (m_pDaemon) {
        MHD_stop_daemon(m_pDaemon);
        m_pDaemon = nullptr;
    }
    {
        // The flag changes under the lock the waker tests it with, so the notification cannot fall
        // between its test and its sleep.
        std::lock_guard<std::mutex> lock(m_WakeLock);
        m_bWakerStop = true;
    }
    m_WakeChanged.notify_all();
    m_Waker.Join();
}

FrontCounters HttpFront::Counters() const
{
    FrontCounters c;
    c.m_nAuthFailures = m_nAuthFailures;
    c.m_nRefused = m_nRefused;
    c.m_nRequests = m_nRequests;
    return c;
}

// Called on the hub's picture and worker threads. It takes only m_WakeLock, so those threads do
// not wait for a scan of the parked requests.
void HttpFront::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_WakeLock);
        ++m_nWake;
    }
    m_WakeChanged.notify_one();
}

// Call with m_Lock held, from a library callback for this connection. The lock keeps the waker
// from finding the entry and resuming the connection before it has been suspended.
void HttpFront::Park(Parked& p, Clock::time_point until)
{
    p.m_Until = until;
    p.m_bParked = true;
    m_Parked.insert(&p);
    MHD_suspend_connection(p.m_pConnection);
}

void HttpFront::Waker()
{
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_WakeLock);
            // A time-out also leads to a scan; that is how m_Until is noticed when no picture
            // comes.
            m_WakeChanged.wait_for(lock, kWakerSlice,
                                   [&] { return m_bWakerStop || m_nWake != seen; });
            if (m_bWakerStop) return;
            // Noted before the scan, so a wake during the scan causes another one. Wakes also
            // merge: if the counter went from 4 to 7 meanwhile, one scan serves all three.
            seen = m_nWake;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto now = Clock::now();
        for (auto it = m_Parked.begin(); it != m_Parked.end();) {
            Parked& p = **it;
            const SharedFrame newest = m_Hub.Newest(p.m_nDevice, p.m_nCamera);
            if (now >= p.m_Until || (newest && newest->m_nSequence != p.m_nLastSequence)) {
                p.m_bParked = false;
                // Resumed under m_Lock, which both freeing paths need before they delete a
                // request, so `p` is still alive here.
                MHD_resume_connection(p.m_pConnection);
                it = m_Parked.erase(it);
            } else {
                ++it;
            }
        }
    }
}

bool HttpFront::Authorised(MHD_Connection* connection)
{
    if (!m_Options.m_bAuth) return true;
    // Both strings are the caller's to give back with MHD_free. Either is null when the request
    // carries no such credentials, which counts as a failure.
    char* password = nullptr;
    char* user = MHD_basic_auth_get_username_password(connection, &password);
    const bool ok = user && password && SameText(user, m_Options.m_szUser) &&
                    SameText(password, m_Options.m_szPassword);
    if (password) {
        std::memset(password, 0, std::strlen(password));
        MHD_free(password);
    }
    if (user) MHD_free(user);
    return ok;
}

int HttpFront::Answer(MHD_Connection* connection, unsigned status, const std::string& type,
                      std::string body)
{
    // The library copies the text because `body` ends with this call.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return 0;
    (void)MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    (void)MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result r = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return r == MHD_YES ? 1 : 0;
}

// Runs on the first call and again after a resume. It sends the newest picture if there is one,
// parks while one may still come, and otherwise answers 503. Returning 1 without a queued response
// is right only because the connection was suspended.
int HttpFront::AnswerSnapshot(MHD_Connection* connection, Parked& request)
{
    if (SharedFrame frame = m_Hub.Newest(request.m_nDevice, request.m_nCamera)) {
        auto* body = new (std::nothrow) SnapshotBody{std::move(frame)};
        if (!body) return 0;
        MHD_Response* response = MHD_create_response_from_callback(
            body->m_pFrame->m_nLength, 32 * 1024, &ReadSnapshot, body, &FreeSnapshot);
        // No response took the body over, so it is freed here; later FreeSnapshot does it.
        if (!response) {
            delete body;
            return 0;
        }
        (void)MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "image/jpeg");
        (void)MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
        const MHD_Result r = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return r == MHD_YES ? 1 : 0;
    }
    // A refused login is not tried again for a while: no picture can come in time.
    const CameraStatus c = m_Hub.StatusOf(request.m_nDevice, request.m_nCamera);
    std::unique_lock<std::mutex> lock(m_Lock);
    // The deadline is also the latest resume time, so a request resumed for lateness fails this
    // test and does not park again. With a wait of 5000 ms, a scan at 5020 ms resumes it and it
    // gets its 503.
    if (!m_bStopping && c.m_State != CameraState::Refused && Clock::now() < request.m_Deadline) {
        // A picture that arrived after the look above is not lost: its sequence is not 0, so the
        // waker's next scan resumes the request.
        request.m_nLastSequence = 0;
        Park(request, request.m_Deadline);
        return 1;
    }
    lock.unlock();
    const std::string why = std::string("no picture from this camera (") +
                            CameraStateName(c.m_State) +
                            (c.m_szMessage.empty() ? "" : ": " + c.m_szMessage) + ")";
    return Answer(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "text/plain; charset=utf-8",
                  why + "\n");
}

int HttpFront::OnRequest(MHD_Connection* connection, const char* url, const char* method,
                         void** state)
{
    if (*state) {
        // A snapshot resumed: a picture came or its time is up.
        return AnswerSnapshot(connection, *static_cast<Parked*>(*state));
    }
    // Counted once per request, as the repeated call for a resumed snapshot has already returned
    // above.
    ++m_nRequests;
    const std::string text = "text/plain; charset=utf-8";
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, text, "only GET\n");
    // Comes before the path is parsed, so a client without the login cannot tell known devices
    // from unknown ones by the answer.
    if (!Authorised(connection)) {
        ++m_nAuthFailures;
        MHD_Response* response =
            MHD_create_response_from_buffer(13, const_cast<char*>("Unauthorized\n"),
                                            MHD_RESPMEM_PERSISTENT);
        if (!response) return 0;
        const MHD_Result r = MHD_queue_basic_auth_fail_response(connection, kRealm, response);
        MHD_destroy_response(response);
        return r == MHD_YES ? 1 : 0;
    }

    const RequestPath path = ParseRequestPath(url ? url : "");
    switch (path.m_Kind) {
    case RequestPath::Kind::NotFound: return Answer(connection, MHD_HTTP_NOT_FOUND, text, "not found\n");
    case RequestPath::Kind::Index:
        return Answer(connection, MHD_HTTP_OK, "text/html; charset=utf-8", IndexHtml(m_Hub.Status()));
    case RequestPath::Kind::Status:
        return Answer(connection, MHD_HTTP_OK, "application/json",
                      StatusJson(m_Hub.Status(), Counters()));
    case RequestPath::Kind::Metrics:
        return Answer(connection, MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8",
                      MetricsText(m_Hub.Status(), Counters()));
    default: break;
    }

    const int device = m_Hub.FindDevice(path.m_szDevice);
    auto* request = new (std::nothrow) Parked;
    if (!request) return 0;
    request->m_pConnection = connection;
    request->m_nDevice = device;
    request->m_nCamera = path.m_nCamera;
    AttachResult attached = AttachResult::NotFound;
    if (path.m_Kind == RequestPath::Kind::Snapshot) {
        request->m_Kind = Parked::Kind::Snapshot;
        request->m_Deadline = Clock::now() + std::chrono::milliseconds(m_Options.m_nSnapshotWaitMs);
        // The wait is passed on so that the hub keeps the session wanted at least until the
        // deadline. For an unknown device `attached` stays NotFound.
        if (device >= 0) attached = m_Hub.Touch(device, path.m_nCamera, m_Options.m_nSnapshotWaitMs);
    } else if (device >= 0) {
        attached = m_Hub.AttachStream(device, path.m_nCamera, request->m_Ticket);
    }
    if (attached != AttachResult::Ok) {
        // Reads of `request` end here; a ticket it holds is released with it.
        delete request;
        if (attached == AttachResult::NotFound)
            return Answer(connection, MHD_HTTP_NOT_FOUND, text, "no such device or camera\n");
        // Counts requests turned away by a limit or a stop, not unknown devices.
        ++m_nRefused;
        return Answer(connection, MHD_HTTP_SERVICE_UNAVAILABLE, text,
                      attached == AttachResult::Stopping ? "the relay is stopping\n"
                                                         : "too many clients\n");
    }
    if (request->m_Kind == Parked::Kind::Snapshot) {
        *state = request;  // freed when the request completes
        return AnswerSnapshot(connection, *request);
    }

    auto* closure = new (std::nothrow) StreamClosure{this, request};
    if (!closure) {
        delete request;
        return 0;
    }
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 64 * 1024, &StreamTrampoline, closure, &FreeStreamTrampoline);
    if (!response) {
        delete closure;
        delete request;
        return 0;
    }
    const std::string type = std::string("multipart/x-mixed-replace; boundary=") + kBoundary;
    (void)MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    (void)MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    // The response owns the closure and the request from here on. If queueing fails, the destroy
    // below drops the last reference and frees both, so deleting them here would free them twice.
    // `*state` stays null, which makes OnCompleted pass streams by.
    const MHD_Result r = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return r == MHD_YES ? 1 : 0;
}

// Fills `buf` from the current part and takes the hub's newest picture when that part is done. The
// library's position is ignored, as m_nOffset counts within the part. A client that needed the
// time of pictures 8 and 9 to receive 7 gets 10 next.
long HttpFront::ReadStream(Parked& s, uint64_t, char* buf, size_t max)
{
    if (m_bStopping) return MHD_CONTENT_READER_END_OF_STREAM;
    const auto partLength = [&s] { return s.m_szHeader.size() + s.m_pFrame->m_nLength + 2; };
    // The null test must come first, because partLength reads the picture.
    if (!s.m_pFrame || s.m_nOffset >= partLength()) {
        SharedFrame frame = m_Hub.Newest(s.m_nDevice, s.m_nCamera);
        if (!frame || frame->m_nSequence == s.m_nLastSequence) {
            // Looked at again under the lock the waker scans under, so a picture published
            // in between is never missed.
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_bStopping) return MHD_CONTENT_READER_END_OF_STREAM;
            frame = m_Hub.Newest(s.m_nDevice, s.m_nCamera);
            if (!frame || frame->m_nSequence == s.m_nLastSequence) {
                Park(s, Clock::now() + kStreamRecheck);
                // Zero means no data yet; being suspended, the connection is asked again only
                // after a resume.
                return 0;
            }
        }
        s.m_pFrame = std::move(frame);
        s.m_nLastSequence = s.m_pFrame->m_nSequence;
        s.m_szHeader = std::string("--") + kBoundary +
                       "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                       std::to_string(s.m_pFrame->m_nLength) + "\r\n\r\n";
        s.m_nOffset = 0;
        // Counted when a part begins, so a picture cut off by a leaving client is included.
        m_Hub.CountFrameOut(s.m_nDevice, s.m_nCamera);
    }
    // The part: its header, the picture, and the line end before the next boundary.
    size_t written = 0;
    const size_t headerLength = s.m_szHeader.size();
    const size_t pictureEnd = headerLength + s.m_pFrame->m_nLength;
    // One call may cross from header to picture to line end, and a part may span calls. A
    // 50000-byte picture has a 66-byte header, so the part is 50068 bytes; with a max of 20000 the
    // calls return 20000, 20000 and 10068.
    while (written < max && s.m_nOffset < partLength()) {
        size_t n = 0;
        if (s.m_nOffset < headerLength) {
            n = std::min(max - written, headerLength - s.m_nOffset);
            std::memcpy(buf + written, s.m_szHeader.data() + s.m_nOffset, n);
        } else if (s.m_nOffset < pictureEnd) {
            n = std::min(max - written, pictureEnd - s.m_nOffset);
            std::memcpy(buf + written, s.m_pFrame->m_pBytes.get() + (s.m_nOffset - headerLength), n);
        } else {
            n = std::min(max - written, partLength() - s.m_nOffset);
            // The offset into the line end is 0 or 1, so a buffer that fills up between the two
            // characters continues correctly.
            std::memcpy(buf + written, "\r\n" + (s.m_nOffset - pictureEnd), n);
        }
        written += n;
        s.m_nOffset += n;
    }
    return long(written);
}

void HttpFront::FreeStream(Parked* stream)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Does nothing when the stream is not parked. The lock is let go before the delete, which
        // calls into the hub through the ticket.
        m_Parked.erase(stream);
    }
    delete stream;  // gives its place at the hub back
}

void HttpFront::OnCompleted(void** state)
{
    auto* request = static_cast<Parked*>(*state);
    // Null for streams and for requests answered without a Parked.
    if (!request) return;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Parked.erase(request);
    }
    delete request;
    *state = nullptr;
}

}  // namespace orvela::bridge
