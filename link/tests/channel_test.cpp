// The channel carries the bridge jobs and their one-shot replies; a side that
// goes away must wake the other at once, never only at its deadline.
#include "core/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ReceiverDrainsTheQueueThenLearnsThatEverySenderHasGone) {
  auto [sender, receiver] = make_channel<std::string>();
  auto copy = sender;
  ASSERT_TRUE(sender.send("a"));
  ASSERT_TRUE(copy.send("b"));
  sender.reset();

  auto waiting = std::async(std::launch::async, [&receiver] {
    std::string got;
    while (auto value = receiver.recv()) got += *value;
    return got;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);  // one sender is still there
  copy.reset();
  EXPECT_EQ(waiting.get(), "ab");
}

TEST(Channel, OneShotReplyWaitsUntilTheDeadlineOnlyWhileItsSenderLives) {
  {
    auto [reply, replies] = make_channel<int>();
    std::thread answer([reply = std::move(reply)]() mutable { reply.send(7); });
    EXPECT_EQ(replies.recv_until(std::chrono::steady_clock::now() + 5s), 7);
    answer.join();
  }
  {
    auto [reply, replies] = make_channel<int>();
    const auto begun = std::chrono::steady_clock::now();
    std::thread drop([reply = std::move(reply)]() mutable {
      std::this_thread::sleep_for(50ms);
      reply.reset();
    });
    EXPECT_EQ(replies.recv_until(begun + 5s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
    drop.join();
  }
  {
    auto [reply, replies] = make_channel<int>();
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(replies.recv_until(begun + 100ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 100ms);
  }
}

TEST(Channel, SpinningReceiverSeesEveryValueInOrderAndTheEnd) {
  // Values arrive both while the receiver polls and after it has gone to
  // sleep; the spin must neither lose one nor miss the last sender leaving.
  auto [sender, receiver] = make_channel<int>();
  std::thread produce([sender = std::move(sender)]() mutable {
    for (int i = 0; i < 200; ++i) {
      sender.send(i);
      if (i % 50 == 0) std::this_thread::sleep_for(5ms);
    }
  });
  int expected = 0;
  while (auto value = receiver.recv(1ms)) EXPECT_EQ(*value, expected++);
  EXPECT_EQ(expected, 200);
  produce.join();

  auto [reply, replies] = make_channel<int>();
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(replies.recv_until(begun + 50ms, 1ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 50ms);
}

TEST(Channel, DroppedReceiverRefusesSendsAndReleasesWhatWasQueued) {
  // A queued job holds the sending end of its reply channel: dropping the job
  // queue must close that reply channel too.
  auto [jobs, queue] = make_channel<Sender<int>>();
  auto [reply, replies] = make_channel<int>();
  ASSERT_TRUE(jobs.send(std::move(reply)));

  queue.reset();
  EXPECT_EQ(replies.recv_until(std::chrono::steady_clock::now() + 5s), std::nullopt);
  auto [other, unused] = make_channel<int>();
  EXPECT_FALSE(jobs.send(std::move(other)));
}

}  // namespace
}  // namespace tessarin
