#pragma once
// The host's turn. Where the program's flow runs on the only thread there
// is (in a web page), the host handles its events, keys and the data of the
// devices that the browser reaches, only while the flow gives it the
// thread. Waits for keys already do; a device whose data the page hands
// over gives the host its turns through here while it waits for that data.

#include <functional>

namespace platform {

// Gives the host a turn of up to `ms` milliseconds: it shows what has
// changed on the screen and handles its events. Where no backend serves
// turns, the host has threads of its own, and this only sleeps.
void host_turn(int ms);

// For a read that must not wait, such as the readiness screen's reads of
// the pulse line: gives the host a turn of no length when it has had none
// for a while, so that the page stays responsive and its device's data
// keeps coming. Where no backend serves turns, nothing.
void host_turn_if_due();

// Set by a backend that shares the flow's thread; empty restores the sleep.
void serve_host_turns_with(std::function<void(int ms)> serve);

}  // namespace platform
