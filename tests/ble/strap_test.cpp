// The strap through a stand-in BlueZ on a private system bus: the choice of
// the device, both ways of subscribing, the intervals as the strap sent
// them, leaving the strap as it was found, and every fault of the setup.

#include "sensor/ble/strap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sensor/ble/heart_rate.h"
#include "sensor/wiring.h"
#include "tests/ble/standin_bluez.h"

namespace {

using sensor::BeatWait;
using sensor::ble::BleError;
using sensor::ble::Strap;
using testing_support::StandInBluez;

// A fragment of JSON members without the outer braces, so each test appends its own members after
// a comma. The four counts in per_note make notifications carry different numbers of intervals.
const std::string kSeries = std::string("\"rr_file\": \"") + BEAT_RR_DIR +
                            "/nsrdb-19140-seg086-fast.rr\", \"per_note\": [1, 3, 2, 4]";
const std::string kStrap = "{\"address\": \"C0:FF:EE:00:00:01\", \"name\": \"Polar H10 1234\"}";

// Collects intervals until it has `count` of them. A wait that brings no beat is simply repeated,
// so the loop leaves early only when the strap reports its end. That records a failure but does
// not stop the test, and the caller gets the shorter list.
std::vector<int> take(Strap& strap, size_t count) {
  std::vector<int> got;
  while (got.size() < count) {
    const BeatWait w = strap.next_beat(200);
    if (w.kind == BeatWait::Kind::ended) {
      ADD_FAILURE() << "ended after " << got.size() << ": " << w.why.screen;
      break;
    }
    if (w.kind == BeatWait::Kind::beat) got.push_back(w.rr_ms);
  }
  return got;
}

// Converts intervals from 1/1024 s to whole milliseconds. Adding 0.5 before the cast, which
// truncates, rounds to the nearest: 600 gives 585.94, then 586.44, then 586. A series shorter than
// `count` gives a shorter result.
std::vector<int> rounded(const std::vector<int>& rr_1024, size_t count) {
  std::vector<int> out;
  for (size_t i = 0; i < count && i < rr_1024.size(); ++i) {
    out.push_back(static_cast<int>(rr_1024[i] * 1000.0 / 1024.0 + 0.5));
  }
  return out;
}

TEST(Strap, GivesTheStrapsIntervalsAndLeavesItAsFound) {
  struct Way {
    bool acquire;
    const char* subscribed;
    const char* released;
  };
  for (const Way way :
       {Way{false, "StartNotify", "StopNotify"}, Way{true, "AcquireNotify", "notify socket closed"}}) {
    SCOPED_TRACE(way.subscribed);
    // Some notifications are cut short, some are empty: both are dropped,
    // and neither ends the notifications.
    StandInBluez bluez(kSeries + ", \"malformed_every\": 7, \"empty_every\": 9, \"acquire\": " +
                       (way.acquire ? "true" : "false") + ", \"devices\": [" + kStrap + "]");
    // Declared outside the block below, because the strap must be destroyed before the calls are
    // read: the release and the disconnect are looked for only after its destructor has run.
    std::vector<int> got;
    {
      Strap strap("");
      EXPECT_NE(strap.describe().find("C0:FF:EE:00:00:01 (Polar H10 1234)"), std::string::npos);
      EXPECT_NE(strap.describe().find(way.subscribed), std::string::npos);
      strap.start_beats();
      got = take(strap, 120);
      // With at most four intervals a notification, 120 intervals need at least 30 notifications,
      // so both kinds of faulty ones have come by now.
      EXPECT_GT(strap.dropped(), 0u);
    }
    // Comparing whole vectors checks length, order and values together, so an interval lost or
    // invented around a dropped notification shows here.
    EXPECT_EQ(got, rounded(bluez.played(), 120));
    const std::string calls = bluez.calls();
    // The search is case-sensitive, so the "connect" inside "Disconnect" cannot satisfy it.
    EXPECT_NE(calls.find("Connect C0:FF:EE:00:00:01"), std::string::npos) << calls;
    EXPECT_NE(calls.find(way.released), std::string::npos) << calls;
    EXPECT_NE(calls.find("Disconnect C0:FF:EE:00:00:01"), std::string::npos) << calls;
  }
}

TEST(Strap, PlaysItsBeatsOnThePulseLineForTheReadinessScreen) {
  // One beat of about 600 ms a notification, every 600 ms: the line must
  // stay low until the first beat comes, then rise and fall with each.
  StandInBluez bluez(std::string("\"rr_file\": \"") + BEAT_RR_DIR +
                     "/nsrdb-19140-seg086-fast.rr\", \"per_note\": [1], \"period_ms\": 600, "
                     "\"delay_ms\": 500, \"devices\": [" +
                     kStrap + "]");
  Strap strap("");
  EXPECT_EQ(strap.read_status() & sensor::kPulseBit, 0);
  int rises = 0;
  bool high = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
  while (std::chrono::steady_clock::now() < until) {
    const bool now_high = (strap.read_status() & sensor::kPulseBit) != 0;
    // Counts only the change from low to high. A pulse that stays high over several polls is one
    // rise, because `high` keeps the previous sample.
    if (now_high && !high) ++rises;
    high = now_high;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // About four beats in the 2.5 s after the first one.
  EXPECT_GE(rises, 3);
  // After the 500 ms delay 2500 ms remain, and 2500 / 600 is about 4.2. The bounds allow one beat
  // either way for timing.
  EXPECT_LE(rises, 5);
}

TEST(Strap, PrefersAConnectedStrapAndLeavesItConnected) {
  // The connected strap stands second in the list, so taking simply the first device would fail
  // the test.
  StandInBluez bluez(kSeries + ", \"devices\": [" + kStrap +
                     ", {\"address\": \"C0:FF:EE:00:00:02\", \"name\": \"Garmin HRM\", "
                     "\"connected\": true}]");
  {
    Strap strap("");
    EXPECT_NE(strap.describe().find("C0:FF:EE:00:00:02"), std::string::npos);
    take(strap, 3);
  }
  const std::string calls = bluez.calls();
  EXPECT_EQ(calls.find("Connect"), std::string::npos) << calls;
  // Needs its own check, since "Connect" with a capital does not match inside "Disconnect".
  EXPECT_EQ(calls.find("Disconnect"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("StartDiscovery"), std::string::npos) << calls;
  // The connection is left alone, but the subscription made on it must still be given back.
  EXPECT_NE(calls.find("StopNotify"), std::string::npos) << calls;
}

TEST(Strap, SearchesWhenNoStrapIsKnownAndStopsTheSearch) {
  StandInBluez bluez(kSeries +
                     ", \"devices\": [{\"address\": \"C0:FF:EE:00:00:03\", \"name\": "
                     "\"Wahoo TICKR\", \"in_reach_only\": true}]");
  {
    Strap strap("c0:ff:ee:00:00:03");  // letter case does not matter
    take(strap, 3);
  }
  const std::string calls = bluez.calls();
  // This is the UUID of the standard Heart Rate Service, 0x180D, written out in full.
  EXPECT_NE(calls.find("SetDiscoveryFilter 0000180d-0000-1000-8000-00805f9b34fb"), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("StopDiscovery"), std::string::npos) << calls;
}

TEST(Strap, EndsWhenTheStrapDisconnectsFallsSilentOrSendsNoIntervals) {
  struct Case {
    const char* parameters;
    const char* problem;
  };
  const Case cases[] = {
      {"\"disconnect_after\": 5", "отключился"},
      {"\"stop_after\": 5", "молчит"},
      {"\"no_rr\": true", "не интервалы RR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    StandInBluez bluez(kSeries + ", \"devices\": [" + kStrap + "], " + c.parameters);
    Strap strap("");
    strap.start_beats();
    BeatWait w;
    // The limit of 200 waits turns a strap that never reports its end into a failed assertion
    // instead of a hang.
    for (int i = 0; i < 200 && w.kind != BeatWait::Kind::ended; ++i) w = strap.next_beat(100);
    // Fatal, because the reason checked next has a meaning only once the beats have ended.
    ASSERT_EQ(w.kind, BeatWait::Kind::ended);
    EXPECT_NE(w.why.screen.find(c.problem), std::string::npos) << w.why.screen;
  }
}

TEST(Strap, ReportsAChangeOfSkinContactAtOnceAndThenAtMostEvery5s) {
  struct Case {
    const char* parameters;
    std::vector<std::pair<bool, uint64_t>> told;  // lost, changes since the last
  };
  const Case cases[] = {
      // Lost, and back 80 ms later: the return waits for its turn.
      {"\"no_contact\": 4", {{true, 1}, {false, 1}}},
      // 60 changes in 1.2 s: the first, then the other 59 in one.
      {"\"flap_contact\": 60", {{true, 1}, {false, 59}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    // One notification every 20 ms sets the times in the cases above: 4 notifications last 80 ms,
    // and 60 last 1.2 s.
    StandInBluez bluez(kSeries + ", \"period_ms\": 20, \"delay_ms\": 100, " + c.parameters +
                       ", \"devices\": [" + kStrap + "]");
    std::vector<std::pair<bool, uint64_t>> told;
    std::vector<std::chrono::steady_clock::time_point> when;
    Strap strap("");
    // Set before the beats start, so that the first change is not missed. The callback holds
    // references to `told` and `when`, which are declared before the strap and so outlive it.
    strap.on_contact_change([&](bool lost, uint64_t changes) {
      told.emplace_back(lost, changes);
      when.push_back(std::chrono::steady_clock::now());
    });
    strap.start_beats();
    // Seven seconds leave room for the second report, which comes 5 s after the first, and for any
    // surplus one sent too early.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(7000);
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_NE(strap.next_beat(50).kind, BeatWait::Kind::ended);
    }
    // Sixty changes starting from contact end in contact: the first reports the loss, and the
    // remaining 59 are told together with the final state, not lost.
    EXPECT_EQ(told, c.told);
    // With any other number of reports the comparison above has already failed, and indexing
    // `when` could run past its end.
    if (when.size() == 2) {
      // The times are taken inside the callback, so 10 ms of slack is allowed below the 5 s.
      EXPECT_GE(when[1] - when[0], std::chrono::milliseconds(4990));
    }
  }
}

TEST(Strap, SaysWhatIsWrongWithTheSetup) {
  struct Case {
    const char* what;
    std::string parameters;
    bool serve;
    bool allowed;
    std::string address;
    const char* message;
  };
  // Used twice: with no address given it must be passed over in the search, and when named by its
  // address it must be refused for lacking the service.
  const std::string phone =
      "{\"address\": \"AA:BB:CC:00:11:22\", \"name\": \"Phone\", \"heart_rate\": false}";
  const Case cases[] = {
      {"no BlueZ", "", false, true, "", "sudo systemctl start bluetooth"},
      {"policy", "\"devices\": [" + kStrap + "]", true, false, "", "group 'bluetooth'"},
      {"no adapter", "\"adapter\": false", true, true, "", "no Bluetooth adapter"},
      {"adapter off", "\"powered\": false", true, true, "", "bluetoothctl power on"},
      {"no strap", "\"devices\": [" + phone + "]", true, true, "",
       "no heart-rate strap was found in 10 s of searching; seen: AA:BB:CC:00:11:22 (Phone) "
       "without the Heart Rate Service"},
      {"unknown address", "\"devices\": [" + kStrap + "]", true, true, "12:34:56:78:9A:BC",
       "no Bluetooth device with the address 12:34:56:78:9A:BC"},
      {"no heart-rate service", "\"devices\": [" + phone + "]", true, true, "AA:BB:CC:00:11:22",
       "does not offer the Heart Rate Service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInBluez bluez(c.parameters, c.serve, {c.allowed});
    try {
      // The constructor itself must throw; reaching the next line is the failure.
      Strap strap(c.address);
      ADD_FAILURE() << "no error";
    } catch (const BleError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Made a std::string so that the text is compared; two `const char*` would compare addresses.
    if (std::string(c.what) == "no heart-rate service") {
      // It was connected for the look at its services, and is let go again.
      EXPECT_NE(bluez.calls().find("Disconnect AA:BB:CC:00:11:22"), std::string::npos);
    }
  }
}

}  // namespace
