// kantorix-host: runs the Kantorix effect on audio and shows its editor.
#include "HostRun.h"

int main(int argc, char** argv) { return runHost(argc, argv); }
