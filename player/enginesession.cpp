#include "player/enginesession.h"

#include "picture/upright.h"
#include "player/mpvoptions.h"
#include "player/soundlibrarylines.h"
#include "program/say.h"

#include <QThread>
#include <algorithm>
#include <alsa/asoundlib.h>
#include <mpv/client.h>

#include <clocale>
#include <cmath>
#include <stdexcept>

namespace {

// The sound library prints every failed device probe on stderr (eight lines
// per file opened on a machine with no sound card). The engine goes on to
// the next output, the null one last; nothing there is for the user.
void ignoreSoundLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

// Ids of the observed properties (reply_userdata of their change events).
enum Observed : std::uint64_t { kObsEof = 1, kObsTimePos, kObsSoundOutput };

// Id of the hook that turns pictures upright (reply_userdata of its event).
constexpr std::uint64_t kHookUpright = 1;

// An ask's reply_userdata: the kind in the low byte, the generation above.
constexpr int kAskBits = 8;

static_assert(EngineSession::kLoadingFailed == MPV_ERROR_LOADING_FAILED);
static_assert(EngineSession::kNothingToPlay == MPV_ERROR_NOTHING_TO_PLAY);

// Says once what the program goes without when the engine refused `what`.
bool checked(int rc, const char* what, const char* without)
{
    if (rc >= 0)
        return true;
    say::once(QStringLiteral("the video engine refused %1 (%2); %3")
                  .arg(QLatin1String(what), EngineSession::errorText(rc), QLatin1String(without)));
    return false;
}

// An answer to one of the session's requests (see RequestQueue).
bool isReply(const mpv_event& event)
{
    return event.event_id == MPV_EVENT_COMMAND_REPLY ||
           event.event_id == MPV_EVENT_SET_PROPERTY_REPLY ||
           event.event_id == MPV_EVENT_GET_PROPERTY_REPLY;
}

// The value a property event carries, when it carries one in `format`
// (`T` is that format's C type); null for an error or another format.
template <typename T> const T* valueOf(const mpv_event& event, mpv_format format)
{
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    if (event.error < 0 || property->format != format || !property->data)
        return nullptr;
    return static_cast<const T*>(property->data);
}

// A property's value as a number, whether the engine gave a whole one or
// not; no value when it gave none.
std::optional<double> numberOf(const mpv_event& event)
{
    if (const auto* whole = valueOf<std::int64_t>(event, MPV_FORMAT_INT64))
        return double(*whole);
    if (const auto* number = valueOf<double>(event, MPV_FORMAT_DOUBLE))
        return *number;
    return std::nullopt;
}

// The playlist entry a loadfile's reply names, -1 when it names none (a
// failed load).
std::int64_t loadedEntry(const mpv_event& event)
{
    std::int64_t entry = -1;
    const mpv_node& result = static_cast<const mpv_event_command*>(event.data)->result;
    if (event.error >= 0 && result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                entry = result.u.list->values[i].u.int64;
        }
    }
    return entry;
}

// Why an entry ended, in the kinds the player tells apart.
EngineSession::Ended endedWhy(mpv_end_file_reason reason)
{
    return reason == MPV_END_FILE_REASON_EOF     ? EngineSession::Ended::AtEnd
           : reason == MPV_END_FILE_REASON_ERROR ? EngineSession::Ended::Error
                                                 : EngineSession::Ended::Other;
}

} // namespace

EngineSession::EngineSession(QObject* parent) : QObject(parent)
{
    // The engine refuses to start unless numbers are formatted the C way;
    // the application object has set the user's locale by now.
    std::setlocale(LC_NUMERIC, "C");
    snd_lib_error_set_handler(&ignoreSoundLibraryMessage);
    soundlibrary::sayCookieTroubleOnce();
    // Read by the sound library when the engine connects, on the engine's
    // threads: set before the engine exists.
    for (const mpvopt::Option& property : mpvopt::kSoundServerProperties) {
        if (!qEnvironmentVariableIsSet(property.name))
            qputenv(property.name, property.value);
    }

    m_mpv.reset(mpv_create());
    if (!m_mpv)
        throw std::runtime_error("cannot create the video engine (mpv_create failed)");
    mpv_handle* const mpv = m_mpv.get();
    for (const mpvopt::Option& option : mpvopt::kOptions) {
        if (const int rc = mpv_set_option_string(mpv, option.name, option.value); rc < 0)
            throw std::runtime_error(std::string("the video engine refused option ") + option.name +
                                     "=" + option.value + ": " + mpv_error_string(rc));
    }
    // One decoding thread per core, not the engine's one more: each thread
    // holds pictures of its own (some 4 MB at 720p), and the extra one buys
    // nothing while the GUI thread is busy putting pictures on the screen.
    const QByteArray threads = QByteArray::number(std::max(1, QThread::idealThreadCount()));
    checked(mpv_set_option_string(mpv, mpvopt::kDecoderThreads, threads.constData()),
            "its decoder thread count", "it decodes with its own");
    if (const int rc = mpv_initialize(mpv); rc < 0)
        throw std::runtime_error(std::string("cannot start the video engine: ") +
                                 mpv_error_string(rc));
    checked(mpv_request_log_messages(mpv, "error"), "its error messages",
            "a failed open is reported without its cause");
    // Properties are observed or read asynchronously, never with a blocking
    // call: while the engine waits for the GUI thread to draw a frame, a
    // blocking read from that thread stalls both for the engine's draw
    // time-out (hundreds of milliseconds at each file opened).
    checked(mpv_observe_property(mpv, kObsEof, mpvopt::kEofReached, MPV_FORMAT_FLAG),
            "to report the end of a movie", "a movie's end is not seen");
    checked(mpv_observe_property(mpv, kObsTimePos, mpvopt::kTimePos, MPV_FORMAT_DOUBLE),
            "to report the position", "the seek bar stays at the start");
    checked(
        mpv_observe_property(mpv, kObsSoundOutput, mpvopt::kCurrentSoundOutput, MPV_FORMAT_STRING),
        "to report its sound output", "sound lost to a sound server is not brought back");
    mpv_set_wakeup_callback(
        mpv,
        [](void* self) {
            auto* session = static_cast<EngineSession*>(self);
            session->m_drain.ask(session, [session] { session->drain(); });
        },
        this);
}

EngineSession::~EngineSession()
{
    // First: from here on no engine thread may reach the members below,
    // the queued drain's flag among them, which go before the engine does.
    mpv_set_wakeup_callback(m_mpv.get(), nullptr, nullptr);
    if (m_keepAtExit) {
        // Left running with nothing open; the system takes it back when the
        // program ends.
        const char* cmd[] = {"stop", nullptr};
        mpv_command_async(m_mpv.get(), 0, cmd);
        (void)m_mpv.release();
    }
}

void EngineSession::EngineDeleter::operator()(mpv_handle* mpv) const
{
    mpv_set_wakeup_callback(mpv, nullptr, nullptr);
    mpv_terminate_destroy(mpv);
}

QString EngineSession::errorText(int code)
{
    return QString::fromUtf8(mpv_error_string(code));
}

void EngineSession::turnUpright()
{
    if (!checked(mpv_set_property_string(m_mpv.get(), mpvopt::kVideoRotate, "no"),
                 "to hand over pictures unturned", "turned videos may show on their side"))
        return;
    checked(mpv_hook_add(m_mpv.get(), kHookUpright, mpvopt::kHookPreloaded, 0),
            "the hook that turns videos upright", "turned videos show on their side");
}

void EngineSession::giveHeadroom(double seconds)
{
    double value = seconds;
    checked(mpv_set_property(m_mpv.get(), mpvopt::kPictureHeadroom, MPV_FORMAT_DOUBLE, &value),
            "to hand frames over ahead of their time", "frames reach the screen late");
}

void EngineSession::load(const QByteArray& path, const QByteArray& options,
                         std::uint64_t generation)
{
    request(Verb::ChangeFile, [path, options, generation](mpv_handle* mpv) {
        const char* cmd[] = {"loadfile", path.constData(), "replace", options.constData(), nullptr};
        return mpv_command_async(mpv, generation, cmd);
    });
}

void EngineSession::stop()
{
    request(Verb::ChangeFile, [](mpv_handle* mpv) {
        const char* cmd[] = {"stop", nullptr};
        return mpv_command_async(mpv, 0, cmd);
    });
}

void EngineSession::seek(double seconds)
{
    const QByteArray target = QByteArray::number(seconds, 'f', 6);
    request(Verb::Seek, [target](mpv_handle* mpv) {
        const char* cmd[] = {"seek", target.constData(), "absolute+exact", nullptr};
        return mpv_command_async(mpv, 0, cmd);
    });
}

void EngineSession::setPaused(bool paused)
{
    request(Verb::Pause, [paused](mpv_handle* mpv) {
        int flag = paused ? 1 : 0;
        return mpv_set_property_async(mpv, 0, mpvopt::kPause, MPV_FORMAT_FLAG, &flag);
    });
}

void EngineSession::setVolume(double percent)
{
    request(Verb::Volume, [percent](mpv_handle* mpv) {
        double value = percent;
        return mpv_set_property_async(mpv, 0, mpvopt::kVolume, MPV_FORMAT_DOUBLE, &value);
    });
}

void EngineSession::setSoundOutput(const QByteArray& output)
{
    request(Verb::SoundOutput, [output](mpv_handle* mpv) {
        const char* name = output.constData();
        return mpv_set_property_async(mpv, 0, mpvopt::kSoundOutput, MPV_FORMAT_STRING, &name);
    });
}

void EngineSession::reloadSoundOutput()
{
    request(Verb::SoundOutput, [](mpv_handle* mpv) {
        const char* cmd[] = {"ao-reload", nullptr};
        return mpv_command_async(mpv, 0, cmd);
    });
}

void EngineSession::ask(std::uint64_t generation)
{
    const auto one = [this, generation](Asked what, const char* property, mpv_format format) {
        const std::uint64_t tag = generation << kAskBits | static_cast<unsigned>(what);
        request(
            Verb::Ask,
            [tag, property, format](mpv_handle* mpv) {
                return mpv_get_property_async(mpv, tag, property, format);
            },
            static_cast<unsigned>(what));
    };
    one(Asked::Width, mpvopt::kDisplayWidth, MPV_FORMAT_INT64);
    one(Asked::Height, mpvopt::kDisplayHeight, MPV_FORMAT_INT64);
    one(Asked::Rotation, mpvopt::kShownRotation, MPV_FORMAT_INT64);
    one(Asked::Duration, mpvopt::kDuration, MPV_FORMAT_DOUBLE);
}

void EngineSession::request(Verb verb, std::function<int(mpv_handle*)> send, unsigned detail)
{
    mpv_handle* const mpv = m_mpv.get();
    m_requests.request(
        verb, [mpv, send = std::move(send)] { return send(mpv); }, detail);
}

void EngineSession::drain()
{
    for (;;) {
        const mpv_event* event = mpv_wait_event(m_mpv.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        dispatch(*event);
    }
    m_requests.sendWaiting();
}

void EngineSession::dispatch(const mpv_event& event)
{
    if (event.event_id == MPV_EVENT_LOG_MESSAGE) {
        // From any of the engine's threads: no sign of its core's progress.
        Q_EMIT errorLogged(
            QString::fromUtf8(static_cast<const mpv_event_log_message*>(event.data)->text)
                .trimmed());
        return;
    }
    if (isReply(event))
        m_requests.answered();
    Q_EMIT progressed();
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        if (event.reply_userdata != 0) // 0: a stop or a seek
            Q_EMIT loaded(event.reply_userdata, event.error, loadedEntry(event));
        break;
    case MPV_EVENT_START_FILE:
        Q_EMIT fileStarted(static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id);
        break;
    case MPV_EVENT_FILE_LOADED:
        Q_EMIT fileLoaded();
        break;
    case MPV_EVENT_VIDEO_RECONFIG:
        Q_EMIT videoReconfigured();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        Q_EMIT playbackRestarted();
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        Q_EMIT fileEnded(end->playlist_entry_id, endedWhy(end->reason), end->error);
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY:
        Q_EMIT answered(event.reply_userdata >> kAskBits,
                        static_cast<Asked>(event.reply_userdata & ((1u << kAskBits) - 1)),
                        numberOf(event));
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        observedChanged(event);
        break;
    case MPV_EVENT_HOOK:
        hookReached(event);
        break;
    default:
        break;
    }
}

void EngineSession::observedChanged(const mpv_event& event)
{
    switch (event.reply_userdata) {
    case kObsEof: {
        const int* atEnd = valueOf<int>(event, MPV_FORMAT_FLAG);
        Q_EMIT endReached(atEnd && *atEnd);
        break;
    }
    case kObsTimePos: {
        const double* seconds = valueOf<double>(event, MPV_FORMAT_DOUBLE);
        Q_EMIT timeChanged(seconds && std::isfinite(*seconds) ? std::optional<double>(*seconds)
                                                              : std::nullopt);
        break;
    }
    case kObsSoundOutput: {
        char* const* name = valueOf<char*>(event, MPV_FORMAT_STRING);
        Q_EMIT soundOutputChanged(name ? QByteArray(*name) : QByteArray());
        break;
    }
    default:
        break;
    }
}

void EngineSession::hookReached(const mpv_event& event)
{
    // The engine waits until the hook is continued: always continue it.
    if (event.reply_userdata == kHookUpright)
        planUpright();
    checked(mpv_hook_continue(m_mpv.get(), static_cast<const mpv_event_hook*>(event.data)->id),
            "to go on after a hook", "the file may not open");
}

void EngineSession::planUpright()
{
    // Blocking calls are safe here: the engine is waiting on this hook, not
    // on the GUI thread's drawing, and answers at once.
    mpv_handle* const mpv = m_mpv.get();
    mpv_node tracks{};
    upright::Plan plan;
    if (mpv_get_property(mpv, mpvopt::kTrackList, MPV_FORMAT_NODE, &tracks) >= 0) {
        plan = upright::planFor(tracks);
        mpv_free_node_contents(&tracks);
    }
    // The track is chosen here, not left to the engine, so that the filters
    // are those of the track shown.
    const QByteArray track = plan.videoTrack >= 0 ? QByteArray::number(plan.videoTrack) : "auto";
    checked(mpv_set_property_string(mpv, mpvopt::kVideoTrack, track.constData()),
            "the video track chosen", "it chooses its own");
    checked(mpv_set_property_string(mpv, mpvopt::kVideoFilters, plan.filters.constData()),
            "the filters that turn a video upright", "turned videos may show on their side");
}
