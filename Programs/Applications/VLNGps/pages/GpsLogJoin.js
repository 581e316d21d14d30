// Joining two logs of the log page into a new one: the module asks for the name and writes the
// earlier log, a line break and the later log into the GPS folder.
"use strict";

// Answers the new log's path (relative to the GPS folder) when it was written, else null.
function GpsJoin_Start(path1, path2) {
    var frame = window.external.Frame;
    var join = GpsLog_Object().GpsLogJoin;
    var settings = frame.CreateItem();
    settings.FileName1 = path1 + ".dat";
    settings.FileName2 = path2 + ".dat";
    GpsLog_Busy("新規ログファイルを作成中です。");
    var result;
    try {
        result = Number(GpsLog_Locked(function () { return join.StartLogJoin(settings); })) | 0;
    } finally {
        GpsLog_Busy("");
    }
    if (result === -1) {
        GpsLog_Message("ログファイルの保存に失敗しました。", "ログファイルの保存", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
        return null;
    }
    if (result !== 0) return null;
    GpsLog_Message("保存しました。", "ログファイルの保存", GPSLOG_MB_OK | GPSLOG_MB_INFO);
    return GpsTree_Text(join.NewLogName);
}
