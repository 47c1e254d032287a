// The `now` native: the host's local clock read as a date!.
#include "host/clock_native.h"

#include "host/local_time.h"
#include "runtime/errors.h"
#include "runtime/native_provider.h"
#include "runtime/types/date_time.h"

namespace {

Value* native_now(Value* args, Cursor&) {
    // The refinements that each ask for one part, in the order the native declares them, then /precise.
    static constexpr DatePart parts[] = {DATE_YEAR, DATE_MONTH, DATE_DAY,     DATE_TIME,
                                         DATE_ZONE, DATE_DATE,  DATE_WEEKDAY, DATE_YEARDAY};
    constexpr int precise = sizeof parts / sizeof parts[0];
    int chosen = -1;
    for (int i = 0; i < precise; i++) {
        if (!is_truthy(args[i])) continue;
        if (chosen >= 0) raise_error(ERR_TOO_MANY_REFINES);
        chosen = i;
    }
    Value* now = now_value();
    if (!is_truthy(args[precise])) set_date(*now, date_packed(*now), date_seconds(*now));
    return chosen < 0 ? now : pick_date_part(now, parts[chosen]);
}

}  // namespace

void provide_clock_natives() {
    static const NativeEntry natives[] = {
        {"now", native_now},
    };
    provide_natives(natives);
}
