#include "runtime/natives/clock.h"

#include "host/local_time.h"
#include "runtime/errors.h"
#include "runtime/types/date_time.h"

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
