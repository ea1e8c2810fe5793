// The process-wide count of accepted detections. Every editor view analyses on the main
// thread, so the count needs no atomic: it is read and written there only.
#include "KantorixCocoaUIView.h"

int32_t gDetectionCount = 0;
