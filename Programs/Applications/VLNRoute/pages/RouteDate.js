// Date rules of the route pages. Every rule that depends on the current time takes it as
// "now" (a Date), so the rules can be checked at any date, calendar edges included.
"use strict";

function Route_IsLeapYear(year) {
    return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

// Days of the month (1 to 12) of the year, by the Gregorian calendar.
function Route_DaysInMonth(year, month) {
    if (month === 2) return Route_IsLeapYear(year) ? 29 : 28;
    return (month === 4 || month === 6 || month === 9 || month === 11) ? 30 : 31;
}

function Route_Pad(n, width) {
    var s = String(n);
    while (s.length < width) s = "0" + s;
    return s;
}

// The start time of the chosen parts (numbers, or null for a part not chosen): "YYYYMMDD,HHMM",
// "" when no part is chosen, null when only some are.
function Route_StartTimeOf(year, month, day, hour, minute) {
    var parts = [year, month, day, hour, minute];
    var chosen = parts.filter(function (p) { return p !== null; }).length;
    if (chosen === 0) return "";
    if (chosen !== parts.length) return null;
    return Route_Pad(year, 4) + Route_Pad(month, 2) + Route_Pad(day, 2) + "," +
           Route_Pad(hour, 2) + Route_Pad(minute, 2);
}

// The local time of a start time "YYYYMMDD,HHMM", or null when the text is not one (a day the
// month does not have, an hour past 23 ...).
function Route_ParseStartTime(text) {
    var m = /^(\d{4})(\d{2})(\d{2}),(\d{2})(\d{2})$/.exec(String(text));
    if (!m) return null;
    var y = Number(m[1]), mo = Number(m[2]), d = Number(m[3]), h = Number(m[4]), mi = Number(m[5]);
    if (mo < 1 || mo > 12 || d < 1 || d > Route_DaysInMonth(y, mo) || h > 23 || mi > 59) return null;
    return new Date(y, mo - 1, d, h, mi, 0, 0);
}

// The departure check of a start time at now: 0 acceptable (also an empty start time: the
// search starts now), -1 not a start time, -2 before the current minute or more than one year
// ahead (later than the same month, day and time of next year).
function Route_CheckDeparture(text, now) {
    if (text === "" || text === null || text === undefined) return 0;
    var at = Route_ParseStartTime(text);
    if (!at) return -1;
    var from = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), now.getMinutes(), 0, 0);
    var until = new Date(now.getFullYear() + 1, now.getMonth(), now.getDate(), now.getHours(), now.getMinutes(), 0, 0);
    if (at.getTime() < from.getTime() || at.getTime() > until.getTime()) return -2;
    return 0;
}

// The departure shown for a search without start time: now with the minutes rounded up to a
// multiple of 5 (past 55 the next hour, carried through day, month and year).
function Route_DefaultDeparture(now) {
    var minutes = Math.ceil(now.getMinutes() / 5) * 5;
    return new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), minutes, 0, 0);
}

// A time as the result page shows it: "YYYY/MM/DD　HH:MM".
function Route_DateText(at) {
    return at.getFullYear() + "/" + Route_Pad(at.getMonth() + 1, 2) + "/" + Route_Pad(at.getDate(), 2) +
           "　" + Route_Pad(at.getHours(), 2) + ":" + Route_Pad(at.getMinutes(), 2);
}
