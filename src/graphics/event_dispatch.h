// `do` of event! values: the dispatch to the faces' feels.
#pragma once

void provide_event_dispatch();
