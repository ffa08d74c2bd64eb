// The order in which the application ends itself, with a UI thread of the test's own.

#include "shell/app_exit.hpp"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pellora_sync::shell {
namespace {

using pellora_common::Done;
using pellora_common::Error;
using pellora_common::Status;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A UI thread that runs posted work in order and notes which steps ran on it.
class FakeUi {
 public:
  FakeUi() : thread_([this] { run(); }) {}
  ~FakeUi() {
    // An empty function is the stop signal; being queued last, it lets work posted earlier run
    // before the join.
    post({});
    thread_.join();
  }

  // Ending the process is only noted, so the test survives it and can check the status passed.
  ExitPlatform platform() {
    return {[this](std::function<void()> work) { post(std::move(work)); }, [this] { note("save state"); },
            [this](int status) { note("end process " + std::to_string(status)); }};
  }
  StartNext start_next(Status outcome) {
    return [this, outcome] {
      note("start next");
      return outcome;
    };
  }
  void note(const std::string& step) {
    std::lock_guard guard(lock_);
    // The suffix makes a step run on another thread fail the plain comparison in the tests.
    steps_.push_back(std::this_thread::get_id() == thread_.get_id() ? step : step + " (not on the UI thread)");
  }
  // Waits until every work posted so far has run.
  std::vector<std::string> steps_after_idle() {
    std::promise<void> idle;
    // The queue runs in order, so this marker fires after everything posted before it; the wait
    // below keeps the referenced promise alive until then.
    post([&idle] { idle.set_value(); });
    idle.get_future().wait();
    std::lock_guard guard(lock_);
    return steps_;
  }

 private:
  void post(std::function<void()> work) {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(work));
    wake_.notify_one();
  }
  void run() {
    while (true) {
      std::function<void()> work;
      {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [this] { return !queue_.empty(); });
        // Taken out under the lock but run after it is released: the work may call note or post,
        // which take the same non-recursive mutex.
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!work) return;
      work();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> steps_;
  // Declared last so the lock, condition variable and queue exist before the thread that uses them
  // starts.
  std::thread thread_;
};

TEST(AppExit, SavesTheStateThenStartsTheNextThenEndsAllOnTheUiThread) {
  FakeUi ui;
  std::vector<std::string> failures;
  // Two runs with different statuses show that the given status reaches the last step unchanged.
  for (int status : {0, 3}) {
    end_application(ui.platform(), status, ui.start_next(Done{}), [&](Error error) { failures.push_back(error.message); });
  }
  EXPECT_THAT(ui.steps_after_idle(), ElementsAre("save state", "start next", "end process 0", "save state",
                                                 "start next", "end process 3"));
  EXPECT_THAT(failures, IsEmpty());
}

// A failed start must skip the last step, so no end of the process is noted, and the error reaches
// the callback.
TEST(AppExit, WhenTheNextCannotStartTheApplicationGoesOnWithTheFailure) {
  FakeUi ui;
  std::optional<Error> failure;
  end_application(ui.platform(), 0, ui.start_next(Error{"cannot start the application again", {}}),
                  [&](Error error) { failure = error; });
  EXPECT_THAT(ui.steps_after_idle(), ElementsAre("save state", "start next"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, "cannot start the application again");
}

// Called from the test's own thread, which plays the worker; steps without the suffix prove they
// ran on the UI thread.
TEST(AppExit, AWaitingWorkerGetsTheFailureBackAndNothingRanOnItsOwnThread) {
  FakeUi ui;
  Status outcome = end_application_and_wait(ui.platform(), ui.start_next(Error{"Failed to install package", {}}));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, "Failed to install package");
  EXPECT_THAT(ui.steps_after_idle(), ElementsAre("save state", "start next"));
}

}  // namespace
}  // namespace pellora_sync::shell
