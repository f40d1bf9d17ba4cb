// The controller worker over a fake source: the command's answers and errors,
// the 1 s wait, the device search interval and the device's release.
#include "host/controller/worker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "host/controller/tests/fake_source.h"

namespace tessarin::controller {
namespace {

using namespace std::chrono_literals;
using testing::fake_source;
using testing::FakeClock;
using testing::FakeWorld;

// Owns a worker over a fake world and a fake clock. The worker's clock function holds a pointer to
// `clock`, so the clock has to outlive the worker thread, and the destructor below ends the worker
// first.
struct Fixture {
  std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
  FakeClock clock;
  std::unique_ptr<ControllerWorker> worker;

  // `before_start` sets up the world the worker's source is first made in.
  explicit Fixture(void (*before_start)(FakeWorld&) = nullptr) {
    // Both writes to the world happen without its lock, which works because no worker thread
    // exists yet. The worker makes its source as soon as it starts, so makes that should fail from
    // the first attempt have to be arranged in `before_start`.
    world->clock = &clock;
    if (before_start != nullptr) before_start(*world);
    worker = std::make_unique<ControllerWorker>(fake_source(world), clock.function());
  }
  ~Fixture() {
    // Ending the worker joins its thread. A slot read still waiting on `slots_blocked` would never
    // return, and the join would hang, so the block is lifted first, even when a test stopped
    // early on a failed assertion.
    world->set([](FakeWorld& w) { w.slots_blocked = false; });
    worker.reset();
  }

  // Goes through mode parsing and JSON, so it checks the exact text of an answer, while `read`
  // below skips both and gives the structured state.
  Result<std::string> call(std::string_view mode) { return controller_state(*worker, mode); }
  Result<ControllerState> read(Mode mode) { return worker->read(mode); }
};

XInputState holding(std::uint16_t buttons) {
  XInputState state;
  state.buttons = buttons;
  return state;
}

// `pov` is the hat's angle in hundredths of a degree: 0 answers "up", 9000 "right" and 27000
// "left", so 0 is a held direction and not a hat at rest. `held` lists button indexes counted from
// 0; in these tests 1 answers "confirm" and 9 "finish".
DInputRecord stick(std::uint32_t pov, std::initializer_list<std::size_t> held) {
  DInputRecord record;
  record.pov = pov;
  for (std::size_t button : held) record.buttons[button] = dinput_button_held;
  return record;
}

TEST(ControllerWorker, RejectsOtherModesWithoutReading) {
  Fixture fixture;
  // The match is exact, so upper case or a trailing newline is enough to be rejected. "native" is
  // refused too, although it is the backend name in the answers to "auto".
  for (std::string_view mode : {"native", "web", "", "AUTO", "dinput\n"}) {
    EXPECT_EQ(fixture.call(mode), fail(unknown_mode_text)) << mode;
  }
  // Joining the worker completes the log. The source is made before the worker looks at its queue,
  // so its closing is logged even with no request served, and a lone "source closed" shows that no
  // slot read or search took place.
  fixture.worker.reset();
  EXPECT_EQ(fixture.world->entries(), std::vector<std::string>{"source closed"});
}

TEST(ControllerWorker, AnswersEachModeInItsForm) {
  Fixture fixture;
  // Slots 0 and 2 are filled with a gap between them, so the XInput answer has to merge pads and
  // pass over an empty slot.
  fixture.world->set([](FakeWorld& w) {
    w.slots[0] = holding(xinput_button::a);
    w.slots[2] = holding(xinput_button::dpad_up);
    w.joystick = stick(9000, {1});
  });
  EXPECT_EQ(fixture.call("xinput"),
            R"({"backend":"xinput","buttons":["confirm","up"],"connected":true})");
  EXPECT_EQ(fixture.call("dinput"),
            R"({"backend":"dinput","buttons":["right","confirm"],"connected":true})");
  // "confirm" is held on both the pad and the stick but appears once in the combined list. The two
  // parts keep their own order, such as the hat's "right" before the button's "confirm".
  EXPECT_EQ(fixture.call("auto"),
            R"({"backend":"native","buttons":["confirm","right","up"],"connected":true,)"
            R"("dinput":{"backend":"dinput","buttons":["right","confirm"],"connected":true},)"
            R"("xinput":{"backend":"xinput","buttons":["confirm","up"],"connected":true}})");
}

TEST(ControllerWorker, AutoWithOnlyAnXInputPadHasAnUnconnectedDInputPart) {
  Fixture fixture;
  fixture.world->set([](FakeWorld& w) { w.slots[1] = holding(xinput_button::b); });
  // One connected side is enough for the combined result to be connected; the DInput part is still
  // present and reports its own state.
  auto state = fixture.read(Mode::automatic);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->result.backend, "native");
  EXPECT_TRUE(state->result.connected);
  EXPECT_EQ(state->result.buttons, ButtonNames{"back"});
  ASSERT_TRUE(state->dinput);
  EXPECT_FALSE(state->dinput->connected);
  EXPECT_TRUE(state->dinput->buttons.empty());
}

TEST(ControllerWorker, NothingAttachedIsNotConnectedInEveryMode) {
  Fixture fixture;
  EXPECT_EQ(fixture.call("xinput"), R"({"backend":"xinput","buttons":[],"connected":false})");
  EXPECT_EQ(fixture.call("dinput"), R"({"backend":"dinput","buttons":[],"connected":false})");
  auto state = fixture.read(Mode::automatic);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->result.connected);
}

TEST(ControllerWorker, AReadOverOneSecondTimesOutAndTheNextCallIsServed) {
  Fixture fixture;
  fixture.world->set([](FakeWorld& w) { w.slots_blocked = true; });
  // The wait for an answer runs on the real steady clock, not on the fake one, so this test really
  // takes a second. `start` is taken before the call sets its deadline, which makes the lower
  // bound below hold.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fixture.call("xinput"), fail(read_timed_out_text));
  EXPECT_GE(std::chrono::steady_clock::now() - start, answer_wait);

  // The worker finishes the abandoned read into the dropped reply, then serves
  // the next caller with what is there now.
  fixture.world->set([](FakeWorld& w) {
    w.slots_blocked = false;
    w.slots[0] = holding(xinput_button::y);
  });
  EXPECT_EQ(fixture.call("xinput"), R"({"backend":"xinput","buttons":["space"],"connected":true})");
  // One read belongs to the abandoned request and one to the call just served: a request that
  // timed out is neither repeated nor taken out of the worker's hands.
  EXPECT_EQ(fixture.world->count("slots read"), 2u);
}

TEST(ControllerWorker, CallsWaitingBehindASlowReadAreServedInOrder) {
  Fixture fixture;
  fixture.world->set([](FakeWorld& w) { w.slots_blocked = true; });
  // The fake logs "slots read" before it starts to wait, so seeing that entry means the worker has
  // taken this request off the queue and is held inside it. The queue is then empty, and a
  // non-zero `waiting()` can only be the second request.
  auto first = std::async(std::launch::async, [&] { return fixture.read(Mode::xinput); });
  while (fixture.world->count("slots read") == 0) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return fixture.read(Mode::dinput); });
  while (fixture.worker->waiting() == 0) std::this_thread::yield();  // the second is queued
  fixture.world->set([](FakeWorld& w) { w.slots_blocked = false; });
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  const auto log = fixture.world->entries();
  ASSERT_GE(log.size(), 2u);
  // The modes tell the requests apart in the log: an XInput request does not search, and a DInput
  // request does not read slots.
  EXPECT_EQ(log[0], "slots read");
  EXPECT_EQ(log[1], "search");
}

TEST(ControllerWorker, SearchesAtMostOncePerIntervalFromTheEndOfTheLastSearch) {
  Fixture fixture;
  // No joystick is plugged in, so each search comes back empty and the next one stays necessary;
  // an open device would stop the searching. Each search also moves the fake clock by 500 ms.
  fixture.world->set([](FakeWorld& w) { w.search_takes = 500ms; });
  const auto searches = [&] { return fixture.world->count("search"); };

  // The first request searches at once: the worker starts with the search due.
  ASSERT_TRUE(fixture.read(Mode::dinput));
  EXPECT_EQ(searches(), 1u);

  // The search ended 500 ms after it began; the next is due 2 s after that.
  struct Step {
    std::chrono::milliseconds advance;
    Mode mode;
    std::size_t searches;
  };
  // Counted from the start of the first search, it ends at 500 ms and the next is due at 2500.
  // Step 1 asks at 2499, too early; step 3 reaches 2500 but XInput does not search; step 4 does,
  // ending at 3000 with the next due at 5000. Step 5 asks at 4000, step 6 at 5500. Step 7 is long
  // past due but XInput again, so the search falls to step 8.
  const std::vector<Step> steps = {
      {0ms, Mode::dinput, 1},    {1999ms, Mode::automatic, 1}, {0ms, Mode::xinput, 1},
      {1ms, Mode::xinput, 1},    {0ms, Mode::automatic, 2},    {1000ms, Mode::dinput, 2},
      {1500ms, Mode::dinput, 3}, {10000ms, Mode::xinput, 3},   {0ms, Mode::dinput, 4},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    fixture.clock.advance(steps[i].advance);
    auto state = fixture.read(steps[i].mode);
    ASSERT_TRUE(state) << i;
    EXPECT_EQ(searches(), steps[i].searches) << "step " << i;
  }
}

TEST(ControllerWorker, AnUnpluggedDeviceIsReleasedAndFoundAgainAfterReplugging) {
  Fixture fixture;
  fixture.world->set([](FakeWorld& w) { w.joystick = stick(0, {}); });
  // A failed read is reported here and turned into an empty result, so the checks that follow do
  // not dereference a missing state.
  auto dinput = [&] {
    auto state = fixture.read(Mode::dinput);
    EXPECT_TRUE(state);
    return state ? state->result : ControllerResult{};
  };

  auto plugged = dinput();
  EXPECT_TRUE(plugged.connected);
  EXPECT_EQ(plugged.buttons, ButtonNames{"up"});
  // An open device is read, not searched for again.
  fixture.clock.advance(5s);
  EXPECT_TRUE(dinput().connected);
  EXPECT_EQ(fixture.world->count("search"), 1u);

  fixture.world->set([](FakeWorld& w) { w.joystick.reset(); });
  // The request that meets the failed read does not search as well: the worker looks for a device
  // before it reads, and at that point it still held one.
  EXPECT_FALSE(dinput().connected);
  EXPECT_EQ(fixture.world->count("release"), 1u) << "released after the failed read";
  // The last search was long ago: the next request searches, finds nothing,
  // and the one after waits for the interval.
  EXPECT_FALSE(dinput().connected);
  EXPECT_EQ(fixture.world->count("search"), 2u);

  fixture.world->set([](FakeWorld& w) { w.joystick = stick(27000, {9}); });
  EXPECT_FALSE(dinput().connected) << "not searched for before the interval passed";
  fixture.clock.advance(search_interval);
  auto replugged = dinput();
  EXPECT_TRUE(replugged.connected);
  EXPECT_EQ(replugged.buttons, (ButtonNames{"left", "finish"}));
  // Two opens against one release: the replugged device is a new object and is still held by the
  // worker.
  EXPECT_EQ(fixture.world->count("open"), 2u);
  EXPECT_EQ(fixture.world->count("release"), 1u);
}

TEST(ControllerWorker, XInputRequestsNeverTouchTheDevice) {
  Fixture fixture;
  fixture.world->set([](FakeWorld& w) { w.joystick = stick(0, {}); });
  // A search is due from the worker's start and the clock never moves here, so it is the mode
  // alone that keeps the worker from searching.
  ASSERT_TRUE(fixture.read(Mode::xinput));
  fixture.world->set([](FakeWorld& w) { w.joystick.reset(); });
  ASSERT_TRUE(fixture.read(Mode::xinput));
  for (const char* entry : {"search", "open", "device read", "release"}) {
    EXPECT_EQ(fixture.world->count(entry), 0u) << entry;
  }
}

TEST(ControllerWorker, EndingReleasesTheDeviceBeforeTheSource) {
  Fixture fixture;
  fixture.world->set([](FakeWorld& w) { w.joystick = stick(0, {}); });
  ASSERT_TRUE(fixture.read(Mode::dinput));
  // Waits for the worker thread to finish, so both final entries are in the log before it is
  // copied.
  fixture.worker.reset();
  const auto log = fixture.world->entries();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "release");
  EXPECT_EQ(log.back(), "source closed");
}

// A failure anywhere in the controller interfaces is a "not connected"
// answer: the device goes, the next search finds it again, and the worker
// keeps serving every mode.
TEST(ControllerWorker, AFailedReadReleasesTheDeviceAndTheNextSearchFindsItAgain) {
  struct Case {
    const char* name;
    void (*breaks)(FakeWorld&);
    std::size_t sources_closed;  // a source that threw is let go and made again
  };
  const std::vector<Case> cases = {
      {"device read returns nothing", [](FakeWorld& w) { w.joystick.reset(); }, 0},
      {"device read throws", [](FakeWorld& w) { w.throw_on_device_read = true; }, 0},
      {"slot read throws", [](FakeWorld& w) { w.throw_on_read = true; }, 1},
  };
  // Each case gets a fresh fixture, so the log counts start from zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    fixture.world->set([](FakeWorld& w) { w.joystick = stick(0, {}); });
    auto opened = fixture.read(Mode::automatic);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->result.connected);

    fixture.world->set(c.breaks);
    // The clock stands still through these three requests, so neither a new search nor a new
    // source is due. In the slot read case the first request drops the source along with its
    // device, and the other two are answered with no source at all.
    for (Mode mode : {Mode::automatic, Mode::dinput, Mode::xinput}) {
      auto broken = fixture.read(mode);
      ASSERT_TRUE(broken) << broken.error();
      EXPECT_FALSE(broken->result.connected);
      EXPECT_TRUE(broken->result.buttons.empty());
    }
    EXPECT_EQ(fixture.world->count("release"), 1u);
    EXPECT_EQ(fixture.world->count("source closed"), c.sources_closed);

    // The state after the repair differs from the one before the failure, so an answer left over
    // from the first device would not pass.
    fixture.world->set([](FakeWorld& w) {
      w.joystick = stick(27000, {1});
      w.slots[3] = holding(xinput_button::start);
      w.throw_on_device_read = w.throw_on_read = false;
    });
    fixture.clock.advance(search_interval);
    // Where the source was dropped, this single request makes a new one, reads its slots and
    // searches: a successful make leaves the search time alone, so the search is still due.
    EXPECT_EQ(fixture.call("auto"),
              R"({"backend":"native","buttons":["confirm","finish","left"],"connected":true,)"
              R"("dinput":{"backend":"dinput","buttons":["left","confirm"],"connected":true},)"
              R"("xinput":{"backend":"xinput","buttons":["finish"],"connected":true}})");
    EXPECT_EQ(fixture.world->count("open"), 2u);
  }
}

TEST(ControllerWorker, AFailedSearchIsNotConnectedAndSearchedAgainAfterTheInterval) {
  Fixture fixture;
  fixture.world->set([](FakeWorld& w) {
    w.joystick = stick(0, {});
    w.throw_on_search = true;
  });
  // The exception leaves `search_device` before the worker sets the next search time, so the
  // handler in `serve` sets it. That handler also drops the source, and the request after the
  // interval makes a new source before it searches.
  EXPECT_EQ(fixture.call("dinput"), R"({"backend":"dinput","buttons":[],"connected":false})");
  fixture.world->set([](FakeWorld& w) { w.throw_on_search = false; });
  EXPECT_EQ(fixture.call("dinput"), R"({"backend":"dinput","buttons":[],"connected":false})")
      << "not searched for before the interval passed";
  fixture.clock.advance(search_interval);
  EXPECT_EQ(fixture.call("dinput"), R"({"backend":"dinput","buttons":["up"],"connected":true})");
  // The fake logs a search before it throws, so the failed one counts; the request made before the
  // interval passed adds none.
  EXPECT_EQ(fixture.world->count("search"), 2u);
}

TEST(ControllerWorker, ASourceThatCannotBeMadeIsTriedAgainAtTheNextSearch) {
  Fixture fixture([](FakeWorld& w) {
    // The fake factory goes by the remaining count: at 2 it returns null, at 1 it throws, and the
    // third attempt succeeds.
    w.makes_to_fail = 2;  // one gives nothing, the other throws
    w.joystick = stick(9000, {});
    w.slots[0] = holding(xinput_button::a);
  });
  // The worker thread increments `makes` under the world's lock, so it is read under the same
  // lock.
  const auto makes = [&] {
    std::lock_guard lock(fixture.world->mutex);
    return fixture.world->makes;
  };
  const std::string nothing = R"({"backend":"native","buttons":[],"connected":false,)"
                              R"("dinput":{"backend":"dinput","buttons":[],"connected":false},)"
                              R"("xinput":{"backend":"xinput","buttons":[],"connected":false}})";

  EXPECT_EQ(fixture.call("auto"), nothing);
  EXPECT_EQ(makes(), 1) << "made once at the start, not again before the interval";
  fixture.clock.advance(search_interval);
  // Even an XInput request, which never searches for a device, makes the missing source again once
  // the time has come, because the slots are read through it as well.
  EXPECT_EQ(fixture.call("xinput"), R"({"backend":"xinput","buttons":[],"connected":false})");
  EXPECT_EQ(makes(), 2);
  fixture.clock.advance(search_interval);
  EXPECT_EQ(fixture.call("auto"),
            R"({"backend":"native","buttons":["confirm","right"],"connected":true,)"
            R"("dinput":{"backend":"dinput","buttons":["right"],"connected":true},)"
            R"("xinput":{"backend":"xinput","buttons":["confirm"],"connected":true}})");
  EXPECT_EQ(makes(), 3);
  EXPECT_EQ(fixture.call("dinput"), R"({"backend":"dinput","buttons":["right"],"connected":true})");
  EXPECT_EQ(makes(), 3) << "a source that works is kept";
}

}  // namespace
}  // namespace tessarin::controller
