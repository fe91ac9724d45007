#pragma once

// For a thread whose sleeps end at send times: asks the system to wake it close to its
// deadlines rather than batching its wake-ups with others' or queueing it behind busy
// threads. Linux: a timer slack of 1 us and, where the user may, the lowest real-time
// priority (the thread sleeps between due times, so it cannot starve the rest). Windows: a
// 1 ms timer resolution while the thread runs and a time-critical priority. Best effort: a
// refusal leaves the defaults. Applies to the calling thread; call releasePreciseWakeups()
// from the same thread before it ends.
void requestPreciseWakeups();
void releasePreciseWakeups();
