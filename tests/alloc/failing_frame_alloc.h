// Controls of the failing FrameAllocate unit the allocation test links in place of the module's.
#ifndef KL_TEST_FAILING_FRAME_ALLOC_H
#define KL_TEST_FAILING_FRAME_ALLOC_H

// Counts frame allocations from now and makes the countdown-th one throw std::bad_alloc
// (1 = the next one); 0 lets all succeed.
void FailingFrame_FailAt(long countdown);
// Frame allocations asked for since the last FailingFrame_FailAt, the failed one included.
long FailingFrame_Allocations();
// Whether the chosen allocation was reached (and failed) since the last FailingFrame_FailAt.
bool FailingFrame_Failed();
// Frame blocks handed out and not yet released, over all threads.
long FailingFrame_Live();

#endif
