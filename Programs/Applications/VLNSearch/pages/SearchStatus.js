// Texts that the search pages show for a status of the search object (from a search call or
// its completion callback).
"use strict";

var SEARCH_MSG_NO_DATA = "条件に該当するデータがありません。";
var SEARCH_MSG_TOO_MANY = "検索結果の件数が多すぎます。条件を絞り込んでください。";
var SEARCH_MSG_OFFLINE = "オフライン中です。オンラインに切替えてください。";
var SEARCH_OFFLINE_CAPTION = "認証";
var SEARCH_OFFLINE_STYLE = 0x30;  // MB_ICONEXCLAMATION | MB_OK

// The message for a status that brings no results, as HTML (the only markup is the line break
// of the bad-keyword message; the status is a number).
function SearchStatus_Message(status) {
    status = Number(status) | 0;
    if (status === 1) return SEARCH_MSG_NO_DATA;
    if (status === 2) return SEARCH_MSG_TOO_MANY;
    if (status <= -1 && status >= -5) return "アプリケーションエラー [08," + status + "]";
    if (status === -6)
        return "入力したキーワードに規定外の文字が含まれます。<BR>キーワードを指定し直してください。 [08," +
               status + "]";
    return "サーバー接続に失敗しました。 [08," + status + "]";
}
