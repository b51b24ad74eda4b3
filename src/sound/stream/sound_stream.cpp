/*
 * Runs a stream around one device, from start to close. start() takes the device and, if it needs
 * one, a writer thread that alternates write_due() with a wait for room. The show's thread then
 * calls wait_until_ready() before handing over tones and finish() after the last, learning of the
 * sound thread's progress through the path's news. Waits on the news end early if the stream
 * fails.
 */
#include "sound/stream/sound_stream.h"

#include <algorithm>

namespace qx {

SoundStream::~SoundStream()
{
    // Set before wake(), so that the writer, once woken, sees it and leaves its loop. Joined here,
    // it no longer uses the device when that is destroyed.
    stopping_.store(true);
    if (writer_.joinable()) {
        device_->push()->wake();
        writer_.join();
    }
}

bool SoundStream::start(std::unique_ptr<SoundDevice> device, std::string& problem)
{
    device_ = std::move(device);
    PushDevice* push = device_->push();
    if (push != nullptr && !device_->has_own_thread())
        writer_ = std::thread([this, push] { write_blocks(*push); });
    StreamNews& news = path_.news();
    if (news.wait_until(ShowClock::now() + SoundDevice::connect_time,
                        [&news] { return news.state() != StreamNews::State::starting; }))
        return true;
    problem = news.failure();
    if (problem.empty())
        problem = "the stream did not start";
    return false;
}

std::string SoundStream::failure() const
{
    const std::string told = path_.news().failure();
    return told.empty() ? device_->why_failed() : told;
}

void SoundStream::write_blocks(PushDevice& device)
{
    device.thread_begins();
    while (!stopping_.load() && path_.write_due(device)) {
        const std::chrono::nanoseconds longest =
            path_.phase() == ShowPhase::pause ? std::min(path_.until_room(), BlockPath::look_again)
                                              : BlockPath::look_again;
        if (!device.wait_for_room(path_.phase(), longest)) {
            path_.news().failed();
            break;
        }
    }
    device.thread_ends();
}

void SoundStream::wait_until_ready(ShowTime give_up)
{
    StreamNews& news = path_.news();
    news.wait_until(give_up, [&news] { return news.state() == StreamNews::State::steady; });
    // Must come before the first tone is handed over: the track takes its delay from the feed as
    // it begins.
    path_.feed().set_delay(device_->latency_for_show(news.latency(), give_up));
}

void SoundStream::settle_to_rejoin(ShowTime give_up)
{
    StreamNews& news = path_.news();
    news.wait_until(give_up, [&news] { return news.state() == StreamNews::State::steady; });
    sleep_until(std::min(give_up, ShowClock::now() + rejoin_settling));
    // As at the key: an output that writes the show's first sound in place
    // of what it holds gets ready to.
    device_->latency_for_show(news.latency(), give_up);
}

void SoundStream::finish()
{
    ToneFeed& feed = path_.feed();
    feed.end();
    // With a lag of 100 ms this gives up after 2100 ms; a stream that failed or stalled is not
    // slept for.
    const ShowTime give_up = ShowClock::now() + feed.lag() + finish_time;
    if (path_.news().wait_until(give_up, [this, &feed] { return feed.finished() && device_->played_out(); }))
        sleep_until(feed.last_heard() + device_->play_out_margin());
}

}  // namespace qx
