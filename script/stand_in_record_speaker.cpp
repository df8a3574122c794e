#include "script/rewind.h"

// Stand-in until the history keeps its records: there is no newest record to give the speaker to.
void RecordSpeakerInHistory() {}
