// Checks of a search text before the search starts, shared with the search module's pages.
// SearchCheck(kind, text) answers true when the search may start; on failure it has told the
// user why (or, for a latitude and longitude, moved the map there instead of searching).
"use strict";

var SEARCH_KIND_ADDRESS = 0;
var SEARCH_KIND_STATION = 1;
var SEARCH_KIND_POSTAL = 2;
var SEARCH_KIND_SPOT = 3;
var SEARCH_KIND_PHONE = 4;
var SEARCH_KIND_PHONE_NAME = 5;
var SEARCH_KIND_LATLON = 7;

var SEARCH_CHECK_CAPTION = "検索";
var SEARCH_CHECK_STYLE = 0x10;  // MB_ICONERROR | MB_OK

var SEARCH_CHECK_MAX_LENGTH = {0: 52, 1: 30, 3: 40, 5: 35};

var SEARCH_MSG_TOO_LONG = "検索文字列が長すぎます。\nキーワードを入力しなおしてください。";
var SEARCH_MSG_POSTAL_DIGITS = "郵便番号は数字を入力して下さい。";
var SEARCH_MSG_POSTAL_COUNT = "郵便番号は3桁以上7桁以内で入力して下さい。";
var SEARCH_MSG_PHONE_DIGITS = "電話番号は数字を入力して下さい。";
var SEARCH_MSG_PHONE_COUNT = "電話番号は10桁以上11桁以内で入力して下さい。";
var SEARCH_MSG_LATLON = "入力内容が不正です。\n正しい入力例)\n  E139.46.13.9 N35.40.39.8\n" +
                        "  139.7673178 35.68094827\n  13946.03907 3540.856896";

function SearchCheck_Message(text) {
    window.external.Window.MessageBox(text, SEARCH_CHECK_CAPTION, SEARCH_CHECK_STYLE);
}

// Full-width digits as ASCII digits.
function SearchCheck_AsciiDigits(text) {
    return text.replace(/[０-９]/g, function (c) { return String.fromCharCode(c.charCodeAt(0) - 0xFEE0); });
}

// The digits of a postal code or telephone number: hyphens removed, full-width digits made
// ASCII; null when anything else is left.
function SearchCheck_Digits(text) {
    var s = SearchCheck_AsciiDigits(text.replace(/[-－‐]/g, ""));
    return /^[0-9]*$/.test(s) ? s : null;
}

// ---- Latitude and longitude ---------------------------------------------------------------

// Position text "%c%d.%d.%d.%d" of a value in 1/256 seconds.
function SearchCheck_PositionText(letter, value) {
    var deg = Math.floor(value / 921600);
    var rest = value - deg * 921600;
    var min = Math.floor(rest / 15360);
    rest -= min * 15360;
    var sec = Math.floor(rest / 256);
    rest -= sec * 256;
    var tenths = Math.floor(rest * 10 / 256);
    return letter + deg + "." + min + "." + sec + "." + tenths;
}

// {deg, min, sec, tenths} of a position text's numbers, after its letter.
function SearchCheck_Parts(match, first) {
    return {deg: Number(match[first]), min: Number(match[first + 1]), sec: Number(match[first + 2]),
            tenths: Number(match[first + 3])};
}

function SearchCheck_Value(p) {
    return p.deg * 921600 + p.min * 15360 + p.sec * 256 + Math.floor(p.tenths * 256 / 10);
}

function SearchCheck_InRange(p, low, high) {
    return p.deg >= low && p.deg <= high && p.min <= 59 && p.sec <= 59 && p.tenths <= 9;
}

// Decimal degrees (WGS 84) to position texts on the Tokyo datum: "N...,E...".
function SearchCheck_FromDegrees(lat, lon) {
    var latTokyo = lat + (106960 * lat - 17464 * lon - 4602000) / 1000000000;
    var lonTokyo = lon + (46047 * lat + 83049 * lon - 10041000) / 1000000000;
    return SearchCheck_PositionText("N", Math.floor(latTokyo * 3600 * 256)) + "," +
           SearchCheck_PositionText("E", Math.floor(lonTokyo * 3600 * 256));
}

function SearchCheck_Nmea(value) {
    var deg = Math.floor(value / 100);
    return deg + (value - deg * 100) / 60;
}

// Reads a latitude and longitude input: {text, lon, lat} on the Tokyo datum, or null when the
// input is not one or lies out of range.
function SearchCheck_ParseLatLon(input) {
    var s = SearchCheck_AsciiDigits(String(input))
        .replace(/Ｎ/g, "N").replace(/Ｅ/g, "E").replace(/ｎ/g, "n").replace(/ｅ/g, "e")
        .replace(/．/g, ".").replace(/，/g, ",")
        .toUpperCase()
        .replace(/^[ \u3000\t]+/, "");
    var texts = null;
    if (s.charAt(0) === "N" || s.charAt(0) === "E") {
        texts = s.replace(/[ \u3000\t]/g, "");
    } else {
        if (s.indexOf(",,") >= 0) return null;
        s = s.replace(/[ \u3000\t]/g, ",").replace(/,+/g, ",");
        var m;
        if ((m = /^(\d{2}\.\d+),(\d{3}\.\d+)/.exec(s))) texts = SearchCheck_FromDegrees(Number(m[1]), Number(m[2]));
        else if ((m = /^(\d{3}\.\d+),(\d{2}\.\d+)/.exec(s))) texts = SearchCheck_FromDegrees(Number(m[2]), Number(m[1]));
        else if ((m = /^(\d{4}\.\d+),(\d{5}\.\d+)/.exec(s)))
            texts = SearchCheck_FromDegrees(SearchCheck_Nmea(Number(m[1])), SearchCheck_Nmea(Number(m[2])));
        else if ((m = /^(\d{5}\.\d+),(\d{4}\.\d+)/.exec(s)))
            texts = SearchCheck_FromDegrees(SearchCheck_Nmea(Number(m[2])), SearchCheck_Nmea(Number(m[1])));
        else return null;
    }
    var t = /^([NE])(\d+)\.(\d+)\.(\d+)\.(\d+),?([NE])(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(texts);
    if (!t || t[1] === t[6]) return null;
    var first = SearchCheck_Parts(t, 2), second = SearchCheck_Parts(t, 7);
    var lat = t[1] === "N" ? first : second;
    var lon = t[1] === "N" ? second : first;
    if (!SearchCheck_InRange(lat, 23, 56) || !SearchCheck_InRange(lon, 123, 154)) return null;
    var part = function (letter, q) { return letter + q.deg + "." + q.min + "." + q.sec + "." + q.tenths; };
    return {text: part("N", lat) + "," + part("E", lon), lon: SearchCheck_Value(lon), lat: SearchCheck_Value(lat)};
}

// ---- The check ------------------------------------------------------------------------------

function SearchCheck(kind, text) {
    kind = Number(kind);
    text = String(text);
    var max = SEARCH_CHECK_MAX_LENGTH[kind];
    if (max !== undefined && text.length > max) {
        SearchCheck_Message(SEARCH_MSG_TOO_LONG);
        return false;
    }
    var digits;
    switch (kind) {
    case SEARCH_KIND_POSTAL:
        digits = SearchCheck_Digits(text);
        if (digits === null) { SearchCheck_Message(SEARCH_MSG_POSTAL_DIGITS); return false; }
        if (digits.length < 3 || digits.length > 7) { SearchCheck_Message(SEARCH_MSG_POSTAL_COUNT); return false; }
        return true;
    case SEARCH_KIND_PHONE:
        digits = SearchCheck_Digits(text);
        if (digits === null) { SearchCheck_Message(SEARCH_MSG_PHONE_DIGITS); return false; }
        if (digits.length < 10 || digits.length > 11) { SearchCheck_Message(SEARCH_MSG_PHONE_COUNT); return false; }
        return true;
    case SEARCH_KIND_LATLON:
        var position = SearchCheck_ParseLatLon(text);
        if (!position) {
            SearchCheck_Message(SEARCH_MSG_LATLON);
            return false;
        }
        // A position is shown, not searched.
        window.external.Frame.SetActiveSpot("", position.lon, position.lat, position.text);
        return false;
    }
    return true;
}
