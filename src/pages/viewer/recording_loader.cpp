#include "pages/viewer/recording_loader.h"

#include <exception>
#include <utility>

#include "records/debug_logger.h"

namespace rovanta {

namespace {

// Progress goes to the loop in steps of a thousandth: a few hundred tasks for the largest file.
constexpr int kSteps = 1000;
// Reading is most of the work; preparing the lines comes after it.
constexpr double kReadShare = 0.9;

}  // namespace

RecordingLoader::RecordingLoader(EventLoop& loop, std::unique_ptr<FileJobQueue> jobs)
    : _loop(loop), _jobs(jobs ? std::move(jobs) : std::make_unique<ThreadFileJobQueue>()) {}

RecordingLoader::~RecordingLoader() {
    _guard.revoke();
    cancel();
}

void RecordingLoader::cancel() {
    if (_abandon)
        *_abandon = true;
    _abandon.reset();
    ++_generation;
    _loading = false;
}

void RecordingLoader::load(const std::string& path, Progress progress, Done done) {
    cancel();
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    _abandon = abandon;
    _loading = true;
    const std::uint64_t generation = _generation;
    // Runs `task` on the loop, provided this loader still exists and still loads this file. The
    // job never touches the loader itself: the queue is joined before the loader goes.
    auto tell = [&loop = _loop,
                 toldNow = _guard.wrap([this, generation](const std::function<void()>& task) {
                     if (generation == _generation)
                         task();
                 })](std::function<void()> task) {
        loop.post([toldNow, task = std::move(task)]() mutable { toldNow(task); });
    };
    auto finish = [this, done](std::shared_ptr<const RecordingTraces> traces, std::string error) {
        return [this, done, traces = std::move(traces), error = std::move(error)] {
            _loading = false;
            _abandon.reset();
            if (done)
                done(traces, error);
        };
    };
    DebugLogger::i("openRecording(" + path + ")");
    _jobs->push([path, abandon, tell, finish, progress] {
        try {
            int shown = -1;
            RecordingRead read =
                readRecordingFile(path, [&](std::uint64_t at, std::uint64_t total) {
                    if (*abandon)
                        return false;
                    const int step = total == 0 ? 0
                                                : static_cast<int>(static_cast<double>(at) /
                                                                   static_cast<double>(total) *
                                                                   kReadShare * kSteps);
                    if (step != shown && progress) {
                        shown = step;
                        tell([progress, step] { progress(static_cast<double>(step) / kSteps); });
                    }
                    return true;
                });
            if (*abandon)
                return;
            if (!read.ok()) {
                DebugLogger::w("openRecording(" + path + ") refused: " + read.error);
                tell(finish(nullptr, read.error));
                return;
            }
            auto made = std::make_shared<RecordingTraces>(std::move(*read.recording));
            // A step's recording has its numbers beside it: the viewer marks them.
            made->setStep(readStepFileBeside(path));
            std::shared_ptr<const RecordingTraces> traces = std::move(made);
            if (*abandon)
                return;
            DebugLogger::i("openRecording(" + path + ")=" + std::to_string(traces->rowCount()) +
                           " rows");
            tell(finish(std::move(traces), {}));
        } catch (const std::exception& ex) {
            // Chiefly memory for a file too large for this machine.
            DebugLogger::e("openRecording(" + path + ") failed, error: " + ex.what());
            tell(finish(nullptr, std::string("cannot read: ") + ex.what()));
        }
    });
}

}  // namespace rovanta
