#pragma once
// Stopping the worker threads on the way to quitting.

// Stops and joins the background workers in their fixed order; the busy-task worker comes last,
// after its cancel flag is set. A thread is joined only when joinable and never from itself.
void JoinBackgroundThreads();
