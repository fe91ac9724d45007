#pragma once

// For a thread whose sleeps end at send times: asks the system to wake it close to its
// deadlines rather than batching its wake-ups with others' (Linux: a timer slack of 1 us
// instead of 50 us). Applies to the calling thread only.
void requestPreciseWakeups();
