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
// the next output and plays silently; nothing there is for the user.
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
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    const auto has = [&](mpv_format format) {
        return event.error >= 0 && property->format == format && property->data;
    };
    switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE:
        // From any of the engine's threads: no sign of its core's progress.
        Q_EMIT errorLogged(
            QString::fromUtf8(static_cast<const mpv_event_log_message*>(event.data)->text)
                .trimmed());
        return;
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
        m_requests.answered();
        break;
    default:
        break;
    }
    Q_EMIT progressed();
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY: {
        if (event.reply_userdata == 0)
            break; // a stop or a seek
        std::int64_t entry = -1;
        const mpv_node& result = static_cast<const mpv_event_command*>(event.data)->result;
        if (event.error >= 0 && result.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < result.u.list->num; ++i) {
                if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                    result.u.list->values[i].format == MPV_FORMAT_INT64)
                    entry = result.u.list->values[i].u.int64;
            }
        }
        Q_EMIT loaded(event.reply_userdata, event.error, entry);
        break;
    }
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
        const Ended why = end->reason == MPV_END_FILE_REASON_EOF     ? Ended::AtEnd
                          : end->reason == MPV_END_FILE_REASON_ERROR ? Ended::Error
                                                                     : Ended::Other;
        Q_EMIT fileEnded(end->playlist_entry_id, why, end->error);
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto what = static_cast<Asked>(event.reply_userdata & ((1u << kAskBits) - 1));
        std::optional<double> value;
        if (has(MPV_FORMAT_INT64))
            value = double(*static_cast<const std::int64_t*>(property->data));
        else if (has(MPV_FORMAT_DOUBLE))
            value = *static_cast<const double*>(property->data);
        Q_EMIT answered(event.reply_userdata >> kAskBits, what, value);
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
        if (event.reply_userdata == kObsEof) {
            Q_EMIT endReached(has(MPV_FORMAT_FLAG) && *static_cast<const int*>(property->data));
        } else if (event.reply_userdata == kObsTimePos) {
            std::optional<double> seconds;
            if (has(MPV_FORMAT_DOUBLE) &&
                std::isfinite(*static_cast<const double*>(property->data)))
                seconds = *static_cast<const double*>(property->data);
            Q_EMIT timeChanged(seconds);
        } else if (event.reply_userdata == kObsSoundOutput) {
            Q_EMIT soundOutputChanged(has(MPV_FORMAT_STRING)
                                          ? QByteArray(*static_cast<char* const*>(property->data))
                                          : QByteArray());
        }
        break;
    case MPV_EVENT_HOOK:
        // The engine waits until the hook is continued: always continue it.
        if (event.reply_userdata == kHookUpright)
            planUpright();
        checked(mpv_hook_continue(m_mpv.get(), static_cast<const mpv_event_hook*>(event.data)->id),
                "to go on after a hook", "the file may not open");
        break;
    default:
        break;
    }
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
