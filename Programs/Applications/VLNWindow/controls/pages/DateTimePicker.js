// The date picker: a date field over the native date picker model
// (Nvk.Veloranet.DateTimePickerCtrl.5), which holds the date as "year/month/day".
//
//   <span id="Day"></span>
//   var day = new DateTimePicker(document.getElementById("Day"));   // a new model
//   var day = new DateTimePicker(document.getElementById("Day"), model);
//   day.onValueChanged = function () { ... };
//   day.Value = "2024/2/29";
//
// Value reads and writes the text "year/month/day" (no leading zeros); a text that is not three
// numbers separated by slashes, or a date the calendar does not have, is refused by the model
// with an exception and the date stays. ValueChanged fires (handler property and DOM event
// "ValueChanged" on the host element) when the user changes the date.
"use strict";

var DATE_TIME_PICKER_CLASSID = "clsid:2AFBB813-FFB2-44B1-B565-CF941EB5999A";

// A new native model, made by the window object as the control of an OBJECT element would be.
function DateTimePicker_NewModel() {
    return window.external.Window.CreateControl(DATE_TIME_PICKER_CLASSID);
}

// "2024-02-29" (the field's form) to "2024/2/29", or null.
function DateTimePicker_FromField(text) {
    var m = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(text);
    if (!m) return null;
    return Number(m[1]) + "/" + Number(m[2]) + "/" + Number(m[3]);
}

// "2024/2/29" to "2024-02-29".
function DateTimePicker_ToField(text) {
    var parts = String(text).split("/");
    if (parts.length !== 3) return "";
    function pad(n, w) { n = String(Number(n)); while (n.length < w) n = "0" + n; return n; }
    return pad(parts[0], 4) + "-" + pad(parts[1], 2) + "-" + pad(parts[2], 2);
}

function DateTimePicker(host, model) {
    if (!host) throw new Error("DateTimePicker needs a host element");
    if (!model) model = DateTimePicker_NewModel();
    var self = this;
    this.host = host;
    this.model = model;
    this.onValueChanged = null;
    this.input = document.createElement("input");
    this.input.type = "date";
    this.input.style.font = "12px \"ＭＳ ゴシック\", monospace";
    this.input.min = "1601-01-01";
    this.input.max = "9999-12-31";
    host.appendChild(this.input);
    this.Show();

    this.input.addEventListener("keydown", function (event) {
        switch (event.key) {
        case "PageUp": case "PageDown": case "End": case "Home":
        case "ArrowLeft": case "ArrowUp": case "ArrowRight": case "ArrowDown":
            event.stopPropagation();  // the field keeps these keys
        }
    });
    this.input.addEventListener("change", function () {
        var text = DateTimePicker_FromField(self.input.value);
        if (text === null) {
            self.Show();  // an incomplete date: the held one comes back
            return;
        }
        try {
            self.model.Value = text;
        } catch (e) {
            self.Show();
            return;
        }
        self.Fire();
    });
}

// Shows the date the model holds.
DateTimePicker.prototype.Show = function () {
    try {
        this.input.value = DateTimePicker_ToField(this.model.Value);
    } catch (e) {
        this.input.value = "";
    }
};

DateTimePicker.prototype.Fire = function () {
    if (typeof this.onValueChanged === "function") this.onValueChanged();
    this.host.dispatchEvent(new CustomEvent("ValueChanged"));
};

Object.defineProperty(DateTimePicker.prototype, "Value", {
    get: function () { return this.model.Value; },
    set: function (text) {
        this.model.Value = String(text);  // throws for a refused text: the date stays
        this.Show();
    }
});
