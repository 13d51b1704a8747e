<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>AlarmDialog</name>
    <message>
        <source>Sound when an alarm or a tube problem is raised</source>
        <translation>アラームや GM管の異常が発生したら音で知らせる</translation>
    </message>
    <message>
        <source>Alarms</source>
        <translation>アラーム</translation>
    </message>
    <message numerus="yes">
        <source>%n minute(s)</source>
        <translation>
            <numerusform>%n 分</numerusform>
        </translation>
    </message>
    <message>
        <source>Warn above</source>
        <translation>注意レベル</translation>
    </message>
    <message>
        <source>Alert above</source>
        <translation>警報レベル</translation>
    </message>
    <message>
        <source>Judged on the mean over</source>
        <translation>判定に使う平均時間</translation>
    </message>
    <message>
        <source>An alarm is raised when the lower 95 % bound of the mean is above its level, and cleared when the upper bound falls below 80 % of it.</source>
        <translation>平均値の 95 % 区間の下限がレベルを超えるとアラームを出し、上限がレベルの 80 % を下回ると解除します。</translation>
    </message>
    <message>
        <source>The alert level must be above the warn level.</source>
        <translation>警報レベルは注意レベルより高くしてください。</translation>
    </message>
</context>
<context>
    <name>CalibrationDialog</name>
    <message>
        <source>Calibrate the tube</source>
        <translation>GM管の校正</translation>
    </message>
    <message>
        <source> µSv/h</source>
        <translation> µSv/h</translation>
    </message>
    <message>
        <source> %</source>
        <translation> %</translation>
    </message>
    <message>
        <source> cm</source>
        <translation> cm</translation>
    </message>
    <message>
        <source>±%1 %</source>
        <translation>±%1 %</translation>
    </message>
    <message>
        <source>The source&apos;s dose rate</source>
        <translation>線源の線量率</translation>
    </message>
    <message>
        <source>Its uncertainty (certificate)</source>
        <translation>その不確かさ（校正証明書）</translation>
    </message>
    <message>
        <source>at a distance of</source>
        <translation>線量率を測った距離</translation>
    </message>
    <message>
        <source>The tube&apos;s distance from the source</source>
        <translation>線源から GM管までの距離</translation>
    </message>
    <message>
        <source>Its uncertainty</source>
        <translation>その不確かさ</translation>
    </message>
    <message>
        <source>Counting precision wanted</source>
        <translation>必要な計数精度</translation>
    </message>
    <message>
        <source>1. Count the background (source away)</source>
        <translation>1. バックグラウンドを計数（線源を離す）</translation>
    </message>
    <message>
        <source>Not counted yet.</source>
        <translation>まだ計数していません。</translation>
    </message>
    <message>
        <source>2. Count with the source in place</source>
        <translation>2. 線源を置いて計数</translation>
    </message>
    <message>
        <source>Check source</source>
        <translation>チェック線源</translation>
    </message>
    <message>
        <source>Compute from the record</source>
        <translation>記録から計算</translation>
    </message>
    <message>
        <source>The reference&apos;s mean dose rate over the span</source>
        <translation>その期間の基準の平均線量率</translation>
    </message>
    <message>
        <source>From</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>To</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Reference reading</source>
        <translation>基準との比較</translation>
    </message>
    <message>
        <source>What the sensitivity holds for: the source&apos;s isotope, or the field at the reference. The tube reads differently for other energies.</source>
        <translation>この感度が当てはまる放射線：線源の核種、または基準地点の放射線場。エネルギーが違えば GM管の読みも変わります。</translation>
    </message>
    <message>
        <source>No sensitivity yet.</source>
        <translation>感度はまだ求まっていません。</translation>
    </message>
    <message>
        <source>Keep as a tube…</source>
        <translation>GM管として保存…</translation>
    </message>
    <message>
        <source>Holds for</source>
        <translation>対象</translation>
    </message>
    <message>
        <source>Keep as a tube</source>
        <translation>GM管として保存</translation>
    </message>
    <message>
        <source>Name of this tube:</source>
        <translation>この GM管の名前：</translation>
    </message>
    <message>
        <source>My tube (%1)</source>
        <translation>自分の GM管（%1）</translation>
    </message>
    <message>
        <source>%1 counts in %2 s: %3 CPM, ±%4 %</source>
        <translation>%2 秒で %1 カウント：%3 CPM、±%4 %</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>%1 counts in %2 s: not above the background yet</source>
        <translation>%2 秒で %1 カウント：まだバックグラウンドを超えていません</translation>
    </message>
    <message>
        <source>±%1 % reached</source>
        <translation>±%1 % に達しました</translation>
    </message>
    <message>
        <source>about %1 s more for ±%2 %</source>
        <translation>±%2 % まであと約 %1 秒</translation>
    </message>
    <message>
        <source>±%1 % needs a longer background</source>
        <translation>±%1 % にはバックグラウンドをもっと長く計数する必要があります</translation>
    </message>
    <message>
        <source>%1 counts in %2 s: net %3 CPM, ±%4 %; %5</source>
        <translation>%2 秒で %1 カウント：正味 %3 CPM、±%4 %。%5</translation>
    </message>
    <message>
        <source>check source, %1 µSv/h at %2 cm, tube at %3 cm</source>
        <translation>チェック線源（%2 cm で %1 µSv/h、GM管は %3 cm）</translation>
    </message>
    <message>
        <source>Count the background first.</source>
        <translation>先にバックグラウンドを計数してください。</translation>
    </message>
    <message>
        <source>The source is not seen above the background yet.</source>
        <translation>線源の計数がまだバックグラウンドと区別できません。</translation>
    </message>
    <message>
        <source>There is no record to read.</source>
        <translation>読み込める記録がありません。</translation>
    </message>
    <message>
        <source>reference reading of %1 µSv/h, %2 counts in %3 s</source>
        <translation>基準 %1 µSv/h との比較（%3 秒で %2 カウント）</translation>
    </message>
    <message>
        <source>Nothing of this input is recorded in the span.</source>
        <translation>この期間にこの入力の記録がありません。</translation>
    </message>
    <message>
        <source>Sensitivity %1 cps/(μSv/h), ±%2 % (counting %3 %, reference %4 %), for %5.</source>
        <translation>感度 %1 cps/(μSv/h)、±%2 %（計数 %3 %、基準 %4 %）。%5 に対する値です。</translation>
    </message>
    <message>
        <source>The tube could not be kept in %1.</source>
        <translation>GM管を %1 に保存できませんでした。</translation>
    </message>
    <message>
        <source>Kept as &quot;%1&quot;: Settings &gt; Tube preset offers it.</source>
        <translation>「%1」として保存しました。「設定」→「GM管プリセット」から選べます。</translation>
    </message>
</context>
<context>
    <name>CsvExporter</name>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 に書き込めません：%2</translation>
    </message>
    <message>
        <source>cannot read the record: %1</source>
        <translation>記録を読めません：%1</translation>
    </message>
    <message>
        <source>%1 is the record itself; the CSV needs a file of its own</source>
        <translation>%1 は記録そのものです。CSV には別のファイルを指定してください</translation>
    </message>
    <message>
        <source>%1 is one of the files SQLite keeps beside the record %2; the CSV needs a file of its own</source>
        <translation>%1 は記録 %2 のそばに SQLite が置くファイルの一つです。CSV には別のファイルを指定してください</translation>
    </message>
    <message>
        <source>%1 is not a file the CSV can be written to (a folder or a disk)</source>
        <translation>%1 は CSV を書き込めるファイルではありません（フォルダーまたはディスク）</translation>
    </message>
    <message>
        <source>%1 is an SQLite database; the CSV is not written over it</source>
        <translation>%1 は SQLite データベースです。CSV で上書きはしません</translation>
    </message>
    <message>
        <source>no seconds of %1 runs</source>
        <translation>%1 の計測の秒がありません</translation>
    </message>
    <message>
        <source>no seconds of any run</source>
        <translation>どの計測の秒もありません</translation>
    </message>
    <message>
        <source>no minutes of %1 runs</source>
        <translation>%1 の計測の分がありません</translation>
    </message>
    <message>
        <source>no minutes of any run</source>
        <translation>どの計測の分もありません</translation>
    </message>
    <message>
        <source>from %1 to %2</source>
        <translation>%1 から %2 までに</translation>
    </message>
    <message>
        <source>from %1 on</source>
        <translation>%1 以降に</translation>
    </message>
    <message>
        <source>before %1</source>
        <translation>%1 より前に</translation>
    </message>
    <message>
        <source>nothing to export: the record %1 holds %2; %3</source>
        <translation>書き出すものがありません：記録 %1 には%2。%3</translation>
    </message>
    <message>
        <source>nothing to export: the record %1 holds %2 %3; %4</source>
        <translation>書き出すものがありません：記録 %1 には%3%2。%4</translation>
    </message>
</context>
<context>
    <name>FiguresWindow</name>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>Net rate and dose</source>
        <translation>正味計数率と線量</translation>
    </message>
    <message>
        <source>No background learned yet: the record needs an hour of this input.</source>
        <translation>バックグラウンドはまだ学習されていません。この入力の記録が 1 時間分必要です。</translation>
    </message>
    <message>
        <source>No record: no background and no dose received.</source>
        <translation>記録なし：バックグラウンドも積算線量もありません。</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 分</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 分</translation>
    </message>
    <message>
        <source>15 min</source>
        <translation>15 分</translation>
    </message>
    <message>
        <source>60 min</source>
        <translation>60 分</translation>
    </message>
    <message>
        <source>Net rate (CPM)</source>
        <translation>正味計数率（CPM）</translation>
    </message>
    <message>
        <source>Decision threshold</source>
        <translation>決定しきい値</translation>
    </message>
    <message>
        <source>Detection limit</source>
        <translation>検出限界</translation>
    </message>
    <message>
        <source>Verdict</source>
        <translation>判定</translation>
    </message>
    <message>
        <source>Today (UTC)</source>
        <translation>今日（UTC）</translation>
    </message>
    <message>
        <source>This month</source>
        <translation>今月</translation>
    </message>
    <message>
        <source>This year</source>
        <translation>今年</translation>
    </message>
    <message>
        <source>Since the start date</source>
        <translation>開始日から</translation>
    </message>
    <message>
        <source>Dose received (µSv)</source>
        <translation>積算線量（µSv）</translation>
    </message>
    <message>
        <source>Hours missing</source>
        <translation>欠測時間</translation>
    </message>
    <message>
        <source>New start date…</source>
        <translation>開始日を変更…</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>Until ±%1 %</source>
        <translation>±%1 % まで</translation>
    </message>
    <message>
        <source>Average from Start</source>
        <translation>開始からの平均</translation>
    </message>
    <message>
        <source>New start date</source>
        <translation>新しい開始日</translation>
    </message>
    <message>
        <source>The dose received is counted again from this time on; the record keeps everything, and an earlier date brings it back.</source>
        <translation>この時刻から積算線量を数え直します。記録はすべて残るので、前の日付に戻せば元の値に戻ります。</translation>
    </message>
    <message>
        <source>Count from</source>
        <translation>開始時刻</translation>
    </message>
    <message>
        <source>Background %1 CPM, from %2 counts in %3 hours of the record (alarms and storms left out).</source>
        <translation>バックグラウンド %1 CPM（記録の %3 時間分、%2 カウントから。アラームやノイズ多発の時間は除外）。</translation>
    </message>
    <message>
        <source>%1 ± %2</source>
        <translation>%1 ± %2</translation>
    </message>
    <message>
        <source>above background</source>
        <translation>バックグラウンドより上</translation>
    </message>
    <message>
        <source>not above</source>
        <translation>上とはいえない</translation>
    </message>
    <message>
        <source>Rise alarm: one false alarm in %1 years at this background; a doubling is expected to be called after about %2 s, ten times after about %3 s.</source>
        <translation>上昇アラーム：このバックグラウンドでの誤報は %1 年に 1 回。2 倍になれば約 %2 秒、10 倍なら約 %3 秒で検出する見込みです。</translation>
    </message>
    <message>
        <source>Rise alarm: off until a background is learned.</source>
        <translation>上昇アラーム：バックグラウンドを学習するまでオフです。</translation>
    </message>
    <message>
        <source>%1 CPM (95 %: %2–%3) from %4 counts in %5 s</source>
        <translation>%1 CPM（95 %：%2～%3、%5 秒で %4 カウント）</translation>
    </message>
    <message>
        <source>Averaging: %1; ±%2 % needs %3 counts.</source>
        <translation>平均中：%1。±%2 % には %3 カウント必要です。</translation>
    </message>
    <message>
        <source>Precision reached, ±%1 %: %2.</source>
        <translation>精度 ±%1 % に達しました：%2。</translation>
    </message>
    <message>
        <source>Since %1</source>
        <translation>%1 から</translation>
    </message>
    <message>
        <source>the one in use: %1 µs</source>
        <translation>使用中の値：%1 µs</translation>
    </message>
    <message>
        <source>none in use</source>
        <translation>使用中の値なし</translation>
    </message>
    <message>
        <source>Dead time from the intervals between counts: %1 ± %2 µs, from %3 intervals (%4).</source>
        <translation>計数間隔から求めた不感時間：%1 ± %2 µs（%3 個の間隔から。%4）。</translation>
    </message>
    <message>
        <source>Dead time from the intervals between counts: %1 of the %2 intervals needed so far.</source>
        <translation>計数間隔から求める不感時間：必要な %2 個の間隔のうち、これまでに %1 個。</translation>
    </message>
    <message>
        <source>Mark the background span…</source>
        <translation>バックグラウンドの期間を指定…</translation>
    </message>
    <message>
        <source>The background span</source>
        <translation>バックグラウンドの期間</translation>
    </message>
    <message>
        <source>The last %1 days of the record, leaving out alarms and storms</source>
        <translation>記録の直近 %1 日間（アラームやノイズ多発の時間は除く）</translation>
    </message>
    <message>
        <source>From</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>To</source>
        <translation>終了</translation>
    </message>
</context>
<context>
    <name>FileReplayCapture</name>
    <message>
        <source>Cannot open %1: no such file.</source>
        <translation>%1 を開けません：ファイルがありません。</translation>
    </message>
    <message>
        <source>Cannot open %1: it is not a file.</source>
        <translation>%1 を開けません：ファイルではありません。</translation>
    </message>
    <message>
        <source>Cannot read %1 as sound: the file is empty.</source>
        <translation>%1 を音声として読めません：ファイルが空です。</translation>
    </message>
    <message>
        <source>Cannot read %1 as sound: %2.</source>
        <translation>%1 を音声として読めません：%2。</translation>
    </message>
    <message>
        <source>%1 is not usable: it holds no sound (its data is empty).</source>
        <translation>%1 は使えません：音声がありません（データが空です）。</translation>
    </message>
    <message>
        <source>%1 is not usable: it has no sound channels.</source>
        <translation>%1 は使えません：音声チャンネルがありません。</translation>
    </message>
    <message>
        <source>%1 is not usable: its sample rate of %2 Hz is outside %3–%4 Hz.</source>
        <translation>%1 は使えません：サンプリング周波数 %2 Hz が %3～%4 Hz の範囲外です。</translation>
    </message>
    <message>
        <source>Cannot resample %1: %2.</source>
        <translation>%1 を変換できません：%2。</translation>
    </message>
    <message>
        <source>Resampling %1 failed (converter error %2).</source>
        <translation>%1 の変換に失敗しました（変換エラー %2）。</translation>
    </message>
    <message>
        <source>Reading %1 failed: the file is damaged or cut short.</source>
        <translation>%1 を読めませんでした：ファイルが壊れているか途中で切れています。</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>設定(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Input</source>
        <translation>入力(&amp;I)</translation>
    </message>
    <message>
        <source>Sound card &amp;input</source>
        <translation>音声入力(&amp;I)</translation>
    </message>
    <message>
        <source>Not a whole number from -32768 to 32767; counting goes on with the previous value.</source>
        <translation>-32768～32767 の整数として読めません。前の値で計数しています。</translation>
    </message>
    <message>
        <source>Enter a whole number of 1 or more. Until then counting goes on with the last usable value, or looks at every sample when that is below 1.</source>
        <translation>1 以上の整数を入力してください。それまでは読めた前の値か、1 未満なら全サンプルで計数しています。</translation>
    </message>
    <message>
        <source>Enter a number other than 0. Until then no dose rate is shown.</source>
        <translation>0 以外の数値を入力してください。それまでは線量率を表示しません。</translation>
    </message>
    <message>
        <source>Sound lost: %1 s (not counted)</source>
        <translation>音声の欠落：%1 秒（計数していません）</translation>
    </message>
    <message>
        <source>Input lost; trying it again</source>
        <translation>入力が途切れました。再接続しています</translation>
    </message>
    <message>
        <source>Input back; measuring again</source>
        <translation>入力が戻りました。計測を続けています</translation>
    </message>
    <message>
        <source>The input cannot be used; the measurement has stopped.
%1</source>
        <translation>入力が使えません。計測を止めました。
%1</translation>
    </message>
    <message>
        <source>The sound server&apos;s default input</source>
        <translation>サウンドサーバーの既定の入力</translation>
    </message>
    <message>
        <source>The scratch file %1 is in use by another copy of Kovarin in the same folder. Measuring works as usual.</source>
        <translation>作業ファイル %1 は同じフォルダーの別の Kovarin が使用中です。計測はこのまま行えます。</translation>
    </message>
    <message>
        <source>The scratch file %1 cannot be opened. Measuring works as usual.</source>
        <translation>作業ファイル %1 を開けません。計測はこのまま行えます。</translation>
    </message>
    <message>
        <source>No measurement yet</source>
        <translation>未計測</translation>
    </message>
    <message>
        <source>Alarms…</source>
        <translation>アラーム…</translation>
    </message>
    <message>
        <source>Tube sensitivity in counts per second per µSv/h.
From a data sheet: cps per mR/h ÷ 10, or CPM per µSv/h ÷ 60.</source>
        <translation>GM管の感度：1 µSv/h あたりの毎秒カウント数。
データシートの値から：cps/(mR/h) なら ÷ 10、CPM/(µSv/h) なら ÷ 60。</translation>
    </message>
    <message>
        <source>&amp;History…</source>
        <translation>履歴(&amp;H)…</translation>
    </message>
    <message>
        <source>%1: no counted second</source>
        <translation>%1：計数なし</translation>
    </message>
    <message>
        <source>%1: %2 CPM (95 %: %3–%4; %5 counts in %6 s)</source>
        <translation>%1：%2 CPM（95 %：%3～%4、%6 秒で %5 カウント）</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 分</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 分</translation>
    </message>
    <message>
        <source>15 min</source>
        <translation>15 分</translation>
    </message>
    <message>
        <source>60 min</source>
        <translation>60 分</translation>
    </message>
    <message>
        <source>since Start</source>
        <translation>開始から</translation>
    </message>
    <message>
        <source>Tube preset</source>
        <translation>GM管プリセット</translation>
    </message>
    <message>
        <source>%1: %2 cps/(μSv/h), %3</source>
        <translation>%1：%2 cps/(μSv/h)、%3</translation>
    </message>
    <message>
        <source>Calibrated with %1: the figure holds only for that isotope.
%2</source>
        <translation>%1 で校正した値です。その核種にだけ当てはまります。
%2</translation>
    </message>
    <message>
        <source>Custom: the sensitivity and dead time as typed</source>
        <translation>カスタム：入力した感度と不感時間</translation>
    </message>
    <message>
        <source>Invert input (positive pulses)</source>
        <translation>入力を反転（正のパルス）</translation>
    </message>
    <message>
        <source>Suggest detector settings…</source>
        <translation>検出設定の提案…</translation>
    </message>
    <message>
        <source>Dead time… (%1 µs)</source>
        <translation>不感時間…（%1 µs）</translation>
    </message>
    <message>
        <source>Dead time… (none)</source>
        <translation>不感時間…（なし）</translation>
    </message>
    <message>
        <source>Dead time</source>
        <translation>不感時間</translation>
    </message>
    <message>
        <source>The tube&apos;s dead time in microseconds (empty: no correction):</source>
        <translation>GM管の不感時間（µs、空欄なら補正しません）：</translation>
    </message>
    <message>
        <source>A dead time is a number of microseconds from 0 to %1; &quot;%2&quot; is kept out.</source>
        <translation>不感時間は 0～%1 µs の数値です。「%2」は使えません。</translation>
    </message>
    <message>
        <source>The record of the readings has a problem. The measurement goes on.
%1</source>
        <translation>計測値の記録に問題があります。計測は続けます。
%1</translation>
    </message>
    <message>
        <source>ALERT</source>
        <translation>警報</translation>
    </message>
    <message>
        <source>WARN</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>no pulses</source>
        <translation>パルスなし</translation>
    </message>
    <message>
        <source>flat input</source>
        <translation>入力が平坦</translation>
    </message>
    <message>
        <source>clipping</source>
        <translation>クリッピング</translation>
    </message>
    <message>
        <source>noise storm</source>
        <translation>ノイズ多発</translation>
    </message>
    <message>
        <source>saturated</source>
        <translation>飽和</translation>
    </message>
    <message>
        <source>RISE</source>
        <translation>上昇</translation>
    </message>
    <message>
        <source>not Poisson</source>
        <translation>計数がポアソン分布に従わない</translation>
    </message>
    <message>
        <source>Alarm: %1</source>
        <translation>アラーム：%1</translation>
    </message>
    <message>
        <source>Tube: %1</source>
        <translation>GM管：%1</translation>
    </message>
    <message>
        <source>No alarm</source>
        <translation>アラームなし</translation>
    </message>
    <message>
        <source>Alarms off: no usable sensitivity</source>
        <translation>アラーム無効：感度が使えません</translation>
    </message>
    <message>
        <source>, </source>
        <extracomment>Between the names of the alarms, or of the tube problems, that are active together.</extracomment>
        <translation>、</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>dead time %1 µs</source>
        <translation>不感時間 %1 µs</translation>
    </message>
    <message>
        <source>no dead time given</source>
        <translation>不感時間の記載なし</translation>
    </message>
    <message>
        <source>own background %1 CPM</source>
        <translation>固有バックグラウンド %1 CPM</translation>
    </message>
    <message>
        <source>no background given</source>
        <translation>バックグラウンドの記載なし</translation>
    </message>
    <message>
        <source>From the %1 data sheet: gamma sensitivity %2 cps/mR/h (%3), %4, %5.</source>
        <translation>出典：%1 のデータシート。γ線感度 %2 cps/mR/h（%3）、%4、%5。</translation>
    </message>
    <message>
        <source>Choose detector settings automatically…</source>
        <translation>検出設定を自動で決める…</translation>
    </message>
    <message>
        <source>Auto settings: listening, %1 s heard, pulses seen: %2</source>
        <translation>自動設定：聞き取り中（%1 秒、パルス %2 個）</translation>
    </message>
    <message>
        <source>It listens for at least %1 s, then until %2 pulses are seen, for at most %3 s.</source>
        <translation>少なくとも %1 秒聞き、その後はパルスが %2 個見つかるまで、最長 %3 秒聞きます。</translation>
    </message>
    <message>
        <source>Auto settings: %1</source>
        <translation>自動設定：%1</translation>
    </message>
    <message>
        <source>Auto settings: not confident (%1); the settings stay as they are</source>
        <translation>自動設定：確信が持てません（%1）。設定はそのままです</translation>
    </message>
    <message>
        <source>Auto settings stopped: the measurement ended; the settings stay as they are</source>
        <translation>自動設定を中止：計測が終わりました。設定はそのままです</translation>
    </message>
    <message>
        <source>The measurement ended before enough was heard to choose settings.</source>
        <translation>設定を決められるだけの音を聞く前に、計測が終わりました。</translation>
    </message>
    <message>
        <source>Calibrate…</source>
        <translation>校正…</translation>
    </message>
    <message>
        <source>Net rate and dose…</source>
        <translation>正味計数率と線量…</translation>
    </message>
    <message>
        <source>%1: %2 cps/(μSv/h) ±%3 %, %4</source>
        <translation>%1：%2 cps/(μSv/h) ±%3 %、%4</translation>
    </message>
    <message>
        <source>Calibrated %1 by %2: the figure holds only for %3.</source>
        <translation>%1 に %2 で校正しました。この値は %3 にだけ当てはまります。</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>初期値に戻す</translation>
    </message>
    <message>
        <source>Sensitivity…</source>
        <translation>感度…</translation>
    </message>
    <message>
        <source>missed pulses</source>
        <translation>パルス取りこぼし</translation>
    </message>
    <message>
        <source>A network service of the station has a problem. The measurement goes on, and the service is tried again by itself.</source>
        <translation>観測局のネットワーク機能に問題があります。計測は続き、この機能は自動で再試行されます。</translation>
    </message>
    <message>
        <source>A network service of the station works again.</source>
        <translation>観測局のネットワーク機能が再び動いています。</translation>
    </message>
    <message>
        <source>Not measuring</source>
        <translation>計測していません</translation>
    </message>
    <message>
        <source>Corrected for the dead time: saturated</source>
        <translation>不感時間の補正後：飽和</translation>
    </message>
    <message>
        <source>Corrected for the dead time: %1 CPM (95 %: %2)</source>
        <translation>不感時間の補正後：%1 CPM（95 %：%2）</translation>
    </message>
    <message>
        <source>&amp;Pulse view</source>
        <translation>パルス表示(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Details</source>
        <translation>詳細(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Click</source>
        <translation>クリック音(&amp;C)</translation>
    </message>
    <message>
        <source>A click for every counted pulse, played about a second after it, spaced as the pulses came.</source>
        <translation>数えたパルスごとにクリック音を鳴らします。パルスの約 1 秒後に、パルスと同じ間隔で鳴ります。</translation>
    </message>
    <message>
        <source>on, but the sound output cannot be used (%1)</source>
        <translation>オン。ただし音声出力が使えません（%1）</translation>
    </message>
    <message>
        <source>on: a click for every counted pulse, about a second after it</source>
        <translation>オン：数えたパルスごとに約 1 秒遅れで鳴らします</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>recording to %1</source>
        <translation>記録中：%1</translation>
    </message>
    <message>
        <source>written while measuring, to %1</source>
        <translation>計測中に記録します：%1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A condition&apos;s name and what was seen, in the station panel.</extracomment>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>; </source>
        <extracomment>Between conditions described in full, in the station panel.</extracomment>
        <translation>／</translation>
    </message>
    <message>
        <source>off: no usable sensitivity</source>
        <translation>無効：感度が使えません</translation>
    </message>
    <message>
        <source>Reset every setting to what a fresh install starts with: the fields, the tube preset, the dead time, the alarms, the sound input and its inversion, the history&apos;s span, the details and the click, and where the windows are? The record is kept.</source>
        <translation>すべての設定を、インストールしたばかりの状態に戻しますか？（入力欄、GM管プリセット、不感時間、アラーム、音声入力とその反転、履歴の表示期間、詳細表示とクリック音、各ウィンドウの位置。記録はそのまま残ります。）</translation>
    </message>
    <message>
        <source>Asking the sound server…</source>
        <translation>サウンドサーバーに問い合わせています…</translation>
    </message>
    <message>
        <source>Charts unavailable</source>
        <translation>グラフを表示できません</translation>
    </message>
    <message>
        <source>This window cannot be opened: its charts could not be loaded. The measurement goes on.</source>
        <translation>このウィンドウは開けません。グラフの部品を読み込めませんでした。測定はそのまま続きます。</translation>
    </message>
</context>
<context>
    <name>HistoryLegend</name>
    <message>
        <source>CPM, the mean of each bin</source>
        <translation>CPM（時間枠ごとの平均）</translation>
    </message>
    <message>
        <source>µSv/h, the mean of each bin</source>
        <translation>µSv/h（時間枠ごとの平均）</translation>
    </message>
    <message>
        <source>95 % interval</source>
        <translation>95 % 区間</translation>
    </message>
    <message>
        <source>the bin still being filled</source>
        <translation>集計中の時間枠</translation>
    </message>
    <message>
        <source>a measurement&apos;s Start</source>
        <translation>計測の開始</translation>
    </message>
    <message>
        <source>no line: nothing measured</source>
        <translation>線なし：計測なし</translation>
    </message>
    <message>
        <source>Drag across a chart to zoom into that stretch of time; the pointer&apos;s bin is described above the charts.</source>
        <translation>グラフ上をドラッグすると、その時間を拡大します。指している時間枠の値はグラフの上に表示します。</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>%1 — History</source>
        <translation>%1 — 履歴</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Export CSV…</source>
        <translation>CSV 書き出し(&amp;E)…</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>10 minutes</source>
        <translation>10 分</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 時間</translation>
    </message>
    <message>
        <source>24 hours</source>
        <translation>24 時間</translation>
    </message>
    <message>
        <source>7 days</source>
        <translation>7 日</translation>
    </message>
    <message>
        <source>Everything</source>
        <translation>全期間</translation>
    </message>
    <message>
        <source>Sound card</source>
        <translation>サウンドカード</translation>
    </message>
    <message>
        <source>Replayed files</source>
        <translation>ファイル再生</translation>
    </message>
    <message>
        <source>Simulated tube</source>
        <translation>模擬GM管</translation>
    </message>
    <message>
        <source>Span:</source>
        <translation>期間：</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>入力：</translation>
    </message>
    <message>
        <source>CPM</source>
        <translation>CPM</translation>
    </message>
    <message>
        <source>µSv/h</source>
        <translation>µSv/h</translation>
    </message>
    <message>
        <source>This run (95 % intervals):</source>
        <translation>今回の計測（95 % 区間）：</translation>
    </message>
    <message>
        <source>N</source>
        <translation>カウント数</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 分</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 分</translation>
    </message>
    <message>
        <source>15 min</source>
        <translation>15 分</translation>
    </message>
    <message>
        <source>60 min</source>
        <translation>60 分</translation>
    </message>
    <message>
        <source>Since Start</source>
        <translation>開始から</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>Not recording: only what this window has seen is shown.</source>
        <translation>記録していません。このウィンドウを開いてからの値だけを表示しています。</translation>
    </message>
    <message>
        <source>Record %1 cannot be read: %2</source>
        <translation>記録 %1 を読めません：%2</translation>
    </message>
    <message>
        <source>Record: %1</source>
        <translation>記録：%1</translation>
    </message>
    <message>
        <source>CSV, one row per second (*.csv)</source>
        <translation>CSV、1 秒ごとに 1 行 (*.csv)</translation>
    </message>
    <message>
        <source>CSV, one row per minute (*.csv)</source>
        <translation>CSV、1 分ごとに 1 行 (*.csv)</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV 書き出し</translation>
    </message>
    <message>
        <source>The CSV file %1 was not written.
%2</source>
        <translation>CSV ファイル %1 を書き出せませんでした。
%2</translation>
    </message>
    <message>
        <source>Record %1: nothing recorded yet; the record begins at the first Start.</source>
        <translation>記録 %1：まだ何も記録していません。最初に「開始」を押したときから記録します。</translation>
    </message>
    <message>
        <source>Another export is being written.</source>
        <translation>別の書き出しを実行中です。</translation>
    </message>
    <message>
        <source>Writing %1…</source>
        <translation>%1 を書き出し中…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Record %1: no seconds of %2 runs recorded; %3</source>
        <translation>記録 %1：%2 の計測の秒は記録されていません。%3</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>拡大を戻す</translation>
    </message>
    <message>
        <source>Back from the stretch zoomed into to the whole span chosen.</source>
        <translation>拡大した部分から、選んだ期間全体の表示に戻ります。</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1～%2</translation>
    </message>
    <message>
        <source>%1: nothing measured</source>
        <translation>%1：計測なし</translation>
    </message>
    <message>
        <source>%1: %2 counts in %3 counted s; %4 CPM; %5 µSv/h (95 % intervals in brackets)</source>
        <translation>%1：計数した %3 秒間に %2 カウント、%4 CPM、%5 µSv/h（括弧内は 95 % 区間）</translation>
    </message>
    <message>
        <source> — still filling</source>
        <translation>（集計中）</translation>
    </message>
    <message>
        <source>Point at a bin to read its figures; drag across a chart to zoom in.</source>
        <translation>時間枠を指すと値を表示します。グラフ上をドラッグすると拡大します。</translation>
    </message>
</context>
<context>
    <name>PulseConnection</name>
    <message>
        <source>no sound server is running</source>
        <translation>サウンドサーバーが動いていません</translation>
    </message>
    <message>
        <source>the sound server refused access</source>
        <translation>サウンドサーバーが接続を拒否しました</translation>
    </message>
    <message>
        <source>there is no such input</source>
        <translation>その入力はありません</translation>
    </message>
    <message>
        <source>the sound server has stopped</source>
        <translation>サウンドサーバーが停止しました</translation>
    </message>
    <message>
        <source>the input was removed</source>
        <translation>入力が取り外されました</translation>
    </message>
    <message>
        <source>the sound server did not answer</source>
        <translation>サウンドサーバーが応答しません</translation>
    </message>
    <message>
        <source>the input is busy</source>
        <translation>入力は使用中です</translation>
    </message>
    <message>
        <source>sound server error %1</source>
        <translation>サウンドサーバーのエラー %1</translation>
    </message>
    <message>
        <source>The sound server&apos;s client library could not start.</source>
        <translation>サウンドサーバーのクライアントライブラリを開始できません。</translation>
    </message>
    <message>
        <source>The sound server cannot be reached</source>
        <translation>サウンドサーバーに接続できません</translation>
    </message>
    <message>
        <source>The sound server did not answer within %1 s.</source>
        <translation>サウンドサーバーが %1 秒以内に応答しませんでした。</translation>
    </message>
    <message>
        <source>The connection to the sound server is closed.</source>
        <translation>サウンドサーバーとの接続は閉じています。</translation>
    </message>
    <message>
        <source>The sound server did not list its inputs</source>
        <translation>サウンドサーバーが入力の一覧を返しませんでした</translation>
    </message>
    <message>
        <source>The sound server refused a recording</source>
        <translation>サウンドサーバーが録音を拒否しました</translation>
    </message>
    <message>
        <source>The recording could not start</source>
        <translation>録音を開始できません</translation>
    </message>
    <message>
        <source>The sound server did not start the recording within %1 s.</source>
        <translation>サウンドサーバーが %1 秒以内に録音を開始しませんでした。</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1：%2。</translation>
    </message>
    <message>
        <source>The connection to the sound server was lost: %1.</source>
        <translation>サウンドサーバーとの接続が切れました：%1。</translation>
    </message>
    <message>
        <source>The sound server ended the recording: %1.</source>
        <translation>サウンドサーバーが録音を終了しました：%1。</translation>
    </message>
</context>
<context>
    <name>PulseView</name>
    <message>
        <source>Pulse view</source>
        <translation>パルス表示</translation>
    </message>
    <message>
        <source>Since this view opened: %1 pulses, %2 of them counted</source>
        <translation>この表示を開いてから %1 パルス（うち %2 個を計数）</translation>
    </message>
    <message>
        <source>Since Start: %1 pulses, %2 of them counted</source>
        <translation>開始してから %1 パルス（うち %2 個を計数）</translation>
    </message>
    <message>
        <source>Since the input was turned over: %1 pulses, %2 of them counted</source>
        <translation>入力の反転を切り替えてから %1 パルス（うち %2 個を計数）</translation>
    </message>
    <message>
        <source>; counted where no pulse was: %1</source>
        <translation>、パルスのない所での計数 %1 回</translation>
    </message>
    <message>
        <source>The pulses go up as the detector sees them, and it counts dips: turn Settings → Invert input over.</source>
        <translation>検出器から見てパルスが上向きですが、検出器が数えるのは下向きのパルスです。「設定」→「入力を反転」を切り替えてください。</translation>
    </message>
    <message>
        <source>%1 of these %2 pulses were not counted: see Settings → Suggest detector settings…</source>
        <translation>この %2 個のうち %1 個は計数されていません。「設定」→「検出設定の提案…」をご覧ください。</translation>
    </message>
    <message>
        <source>Pulses by depth past their baseline</source>
        <translation>基線からの深さ別のパルス数</translation>
    </message>
    <message>
        <source>Pulses by time since the one before</source>
        <translation>直前のパルスからの時間別のパルス数</translation>
    </message>
    <message>
        <source>Last %1 overlaid:</source>
        <translation>直近 %1 個を重ねて表示：</translation>
    </message>
    <message>
        <source>counted</source>
        <translation>計数</translation>
    </message>
    <message>
        <source>not counted</source>
        <translation>計数されず</translation>
    </message>
    <message>
        <source>lower level %1</source>
        <translation>下側レベル %1</translation>
    </message>
    <message>
        <source>upper level %1</source>
        <translation>上側レベル %1</translation>
    </message>
    <message>
        <source>noise %1–%2</source>
        <translation>ノイズ %1～%2</translation>
    </message>
    <message>
        <source>ms from the pulse&apos;s start (one sample: %1 µs); levels 0–255, 0 at the top</source>
        <translation>パルスの始まりからの時間 ms（1 サンプル = %1 µs）、縦はレベル 0～255（上が 0）</translation>
    </message>
    <message>
        <source>levels, %1 a bar</source>
        <translation>レベル（棒 1 本 = %1 レベル）</translation>
    </message>
    <message>
        <source>s, log scale, %1 bars a decade</source>
        <translation>秒（対数目盛、1 桁に棒 %1 本）</translation>
    </message>
    <message>
        <source>; counted more than once: %1</source>
        <translation>、2 回以上計数したパルス %1 個</translation>
    </message>
    <message>
        <source>pulses</source>
        <extracomment>The count axis of the pulse view&apos;s two histograms.</extracomment>
        <translation>パルス数</translation>
    </message>
    <message>
        <source>level</source>
        <extracomment>The vertical axis of the pulse view&apos;s overlay: the sound&apos;s 0–255 levels.</extracomment>
        <translation>レベル</translation>
    </message>
</context>
<context>
    <name>RateText</name>
    <message>
        <source>%1–%2</source>
        <translation>%1～%2</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>%1 以上</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>RecordFault</name>
    <message>
        <source>it is locked by another program</source>
        <translation>別のプログラムがロックしています</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>ディスクがいっぱいです</translation>
    </message>
    <message>
        <source>the file-size limit of this process was reached (ulimit -f, LimitFSIZE=)</source>
        <translation>このプロセスのファイルサイズの上限に達しました（ulimit -f、LimitFSIZE=）</translation>
    </message>
    <message>
        <source>the limit on open files was reached (ulimit -n, LimitNOFILE=)</source>
        <translation>開けるファイルの数の上限に達しました（ulimit -n、LimitNOFILE=）</translation>
    </message>
    <message>
        <source>out of memory (or this process&apos;s memory limit was reached)</source>
        <translation>メモリーが足りません（またはこのプロセスのメモリーの上限に達しました）</translation>
    </message>
    <message>
        <source>the file or its disk is read-only</source>
        <translation>ファイルまたはそのディスクが読み取り専用です</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>アクセスが許可されていません</translation>
    </message>
    <message>
        <source>the disk reported an input/output error</source>
        <translation>ディスクが入出力エラーを報告しました</translation>
    </message>
    <message>
        <source>the file is damaged</source>
        <translation>ファイルが壊れています</translation>
    </message>
    <message>
        <source>the database reported “%1”</source>
        <translation>データベースが「%1」と報告しました</translation>
    </message>
    <message>
        <source>the system reported “%1”</source>
        <translation>システムが「%1」と報告しました</translation>
    </message>
</context>
<context>
    <name>RecordReader</name>
    <message>
        <source>there is no record at %1</source>
        <translation>%1 に記録がありません</translation>
    </message>
    <message>
        <source>%1 is not a Kovarin record</source>
        <translation>%1 は Kovarin の記録ではありません</translation>
    </message>
    <message>
        <source>cannot read the record %1</source>
        <translation>記録 %1 を読めません</translation>
    </message>
    <message>
        <source>cannot open the record %1: %2</source>
        <translation>記録 %1 を開けません：%2</translation>
    </message>
    <message>
        <source>cannot read the record %1: %2</source>
        <translation>記録 %1 を読めません：%2</translation>
    </message>
    <message>
        <source>the record %1 was written by a newer version of Kovarin (record version %2; this one reads up to %3)</source>
        <translation>記録 %1 は新しいバージョンの Kovarin で書かれています（記録のバージョン %2、このバージョンが読めるのは %3 まで）</translation>
    </message>
    <message>
        <source>the record %1 has an older layout (record version %2); the meter brings it up to date when it next records</source>
        <translation>記録 %1 は古い形式です（記録のバージョン %2）。次に記録するときに新しい形式に更新されます</translation>
    </message>
    <message>
        <source>cannot read the record %1: %2 holds seconds not yet in it, and its folder cannot be written to bring them in</source>
        <translation>記録 %1 を読めません：%2 にまだ記録へ入っていない秒があり、フォルダーに書き込めないため取り込めません</translation>
    </message>
    <message>
        <source>1 %1 run</source>
        <translation>%1 の計測 1 件</translation>
    </message>
    <message>
        <source>%1 %2 runs</source>
        <translation>%2 の計測 %1 件</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 から %2 まで</translation>
    </message>
    <message>
        <source>no second recorded</source>
        <translation>記録された秒はありません</translation>
    </message>
    <message>
        <source>it holds no runs yet</source>
        <translation>記録にはまだ計測がありません</translation>
    </message>
    <message>
        <source>it holds %1</source>
        <translation>記録にあるのは %1 です</translation>
    </message>
    <message>
        <source>it holds %1 and %2</source>
        <translation>記録にあるのは %1 と %2 です</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <comment>runs of a kind, and when their seconds were recorded</comment>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>RecordSchema</name>
    <message>
        <source>its version cannot be read</source>
        <translation>バージョンを読めません</translation>
    </message>
    <message>
        <source>it was written by a newer version of Kovarin (record version %1; this one reads up to %2)</source>
        <translation>新しいバージョンの Kovarin で書かれています（記録のバージョン %1、このバージョンが読めるのは %2 まで）</translation>
    </message>
    <message>
        <source>it is marked as a Kovarin record of version %1 but has no table “%2”</source>
        <translation>バージョン %1 の Kovarin の記録という印がありますが、表「%2」がありません</translation>
    </message>
    <message>
        <source>it is marked as a Kovarin record of version %1 but its table “%2” has no column “%3”</source>
        <translation>バージョン %1 の Kovarin の記録という印がありますが、表「%2」に列「%3」がありません</translation>
    </message>
    <message>
        <source>its mark cannot be read</source>
        <translation>印を読めません</translation>
    </message>
    <message>
        <source>it is no longer marked as a Kovarin record</source>
        <translation>Kovarin の記録という印がもうありません</translation>
    </message>
</context>
<context>
    <name>Recorder</name>
    <message>
        <source>Recording stopped: the record %1 stayed locked by another program; %2 unsaved seconds were lost.</source>
        <translation>記録を止めました：記録 %1 が別のプログラムにロックされたままです。保存していない %2 秒分が失われました。</translation>
    </message>
    <message>
        <source>%1 is not a Kovarin record; it is left as it is (name another with --record)</source>
        <translation>%1 は Kovarin の記録ではないため、そのまま残します（別のファイルは --record で指定できます）</translation>
    </message>
    <message>
        <source>cannot open the record %1: %2</source>
        <translation>記録 %1 を開けません（%2）</translation>
    </message>
    <message>
        <source>cannot create the record %1: %2</source>
        <translation>記録 %1 を作れません（%2）</translation>
    </message>
    <message>
        <source>the record %1 was written by a newer version of Kovarin (record version %2; this one reads up to %3); it is left as it is</source>
        <translation>記録 %1 は新しいバージョンの Kovarin で書かれているため、そのまま残します（記録のバージョン %2、このバージョンが読めるのは %3 まで）</translation>
    </message>
    <message>
        <source>no write-ahead log</source>
        <translation>先行書き込みログが使えません</translation>
    </message>
    <message>
        <source>the record %1 cannot be used: %2; it is left as it is</source>
        <translation>記録 %1 は使えないため、そのまま残します（%2）</translation>
    </message>
    <message>
        <source>cannot use the record %1: %2</source>
        <translation>記録 %1 を使えません（%2）</translation>
    </message>
    <message>
        <source>The record %1 is locked by another program; the readings wait and are written once it is free. Measuring goes on.</source>
        <translation>記録 %1 は別のプログラムにロックされています。計測値はロックが外れてから書き込みます。計測は続けます。</translation>
    </message>
    <message>
        <source>%1 unsaved seconds were lost</source>
        <translation>保存していない %1 秒分が失われました</translation>
    </message>
    <message>
        <source>Recording again: this run is kept in the record %1.</source>
        <translation>記録を再開しました：この計測は記録 %1 に残します。</translation>
    </message>
    <message>
        <source>The record %1 was deleted or moved away while recording; a new record is begun there, with the seconds not yet saved and all that follow. Measuring goes on.</source>
        <translation>記録中に記録 %1 が削除または移動されました。そこに新しい記録を始め、まだ保存していない秒とこれからの秒を残します。計測は続けます。</translation>
    </message>
    <message>
        <source>The record %1 was replaced by another Kovarin record while recording; the seconds not yet saved and all that follow go into it, as a new run. Measuring goes on.</source>
        <translation>記録中に記録 %1 が別の Kovarin の記録に置き換えられました。まだ保存していない秒とこれからの秒は、新しい計測としてそちらに残します。計測は続けます。</translation>
    </message>
    <message>
        <source>cannot write the record %1: %2</source>
        <translation>記録 %1 に書き込めません（%2）</translation>
    </message>
    <message>
        <source>it was moved or replaced as it was opened</source>
        <translation>開く間に移動または置き換えられました</translation>
    </message>
    <message>
        <source>%1 is not a file of its own (a folder, a device or a pipe); it is left as it is (name another with --record)</source>
        <translation>%1 は単独のファイルではない（フォルダー、デバイスまたはパイプ）ため、そのまま残します（別のファイルは --record で指定できます）</translation>
    </message>
    <message>
        <source>Recording stopped: the record %1 stayed locked by another program for over an hour of readings; %2. Measuring goes on, and recording resumes by itself once the record is free.</source>
        <translation>記録を止めました：記録 %1 が 1 時間分以上の計測の間、別のプログラムにロックされたままでした。%2。計測は続け、ロックが外れたら自動で記録を再開します。</translation>
    </message>
    <message>
        <source>The record %1 is free again; the readings that waited are in it.</source>
        <translation>記録 %1 のロックが外れました。待っていた計測値は記録に書き込みました。</translation>
    </message>
    <message>
        <source>Recording again: this run is kept in the record %1; the %2 seconds measured meanwhile are not in it.</source>
        <translation>記録を再開しました：この計測は記録 %1 に残します。その間に計測した %2 秒分は記録にありません。</translation>
    </message>
    <message>
        <source>Not recording: %1. Measuring goes on; the record is tried again by itself.</source>
        <translation>記録していません：%1。計測は続け、記録は自動でもう一度試します。</translation>
    </message>
    <message>
        <source>Not recording: %1; %2. Measuring goes on; the record is tried again by itself.</source>
        <translation>記録していません：%1。%2。計測は続け、記録は自動でもう一度試します。</translation>
    </message>
    <message>
        <source>Recording stopped: the record %1 was deleted or moved away while recording, and a new one cannot be begun there: %2; %3. Measuring goes on, and the record is tried again by itself.</source>
        <translation>記録を止めました：記録中に記録 %1 が削除または移動され、そこに新しい記録を始められません（%2）。%3。計測は続け、記録は自動でもう一度試します。</translation>
    </message>
    <message>
        <source>Recording stopped: the record %1 was replaced by another file while recording: %2; %3. Measuring goes on, and the record is tried again by itself.</source>
        <translation>記録を止めました：記録中に記録 %1 が別のファイルに置き換えられました（%2）。%3。計測は続け、記録は自動でもう一度試します。</translation>
    </message>
    <message>
        <source>cannot create the folder %1 for the record: %2</source>
        <translation>記録用のフォルダー %1 を作れません（%2）</translation>
    </message>
    <message>
        <source>cannot read the record %1: %2</source>
        <translation>記録 %1 を読めません（%2）</translation>
    </message>
    <message>
        <source>cannot write in the folder %1, where the record keeps its write-ahead log: %2</source>
        <translation>記録が先行書き込みログを置くフォルダー %1 に書き込めません（%2）</translation>
    </message>
    <message>
        <source>Recording stopped: cannot write the record %1: %2; %3. Measuring goes on, and recording resumes by itself once the record can be written.</source>
        <translation>記録を止めました：記録 %1 に書き込めません（%2）。%3。計測は続け、書き込めるようになったら自動で記録を再開します。</translation>
    </message>
</context>
<context>
    <name>SensitivityDialog</name>
    <message>
        <source>Sensitivity</source>
        <translation>感度</translation>
    </message>
    <message>
        <source>cps/(μSv/h), as the field takes it</source>
        <translation>cps/(μSv/h)（入力欄の単位のまま）</translation>
    </message>
    <message>
        <source>CPM per µSv/h, as many counter kits print it (÷ 60)</source>
        <translation>CPM/(µSv/h)（多くのカウンターキットの表記、÷ 60）</translation>
    </message>
    <message>
        <source>cps per mR/h, as most data sheets print it (÷ 10)</source>
        <translation>cps/(mR/h)（多くのデータシートの表記、÷ 10）</translation>
    </message>
    <message>
        <source>Figure:</source>
        <translation>数値：</translation>
    </message>
    <message>
        <source>Unit:</source>
        <translation>単位：</translation>
    </message>
    <message>
        <source>The sensitivity field gets %1 cps/(μSv/h).</source>
        <translation>感度の入力欄には %1 cps/(μSv/h) が入ります。</translation>
    </message>
    <message>
        <source>Enter the tube&apos;s sensitivity, a number above 0.</source>
        <translation>GM管の感度を、0 より大きい数で入力してください。</translation>
    </message>
</context>
<context>
    <name>SoundCardCapture</name>
    <message>
        <source>No sound input can be used. %1</source>
        <translation>使える音声入力がありません。%1</translation>
    </message>
    <message>
        <source>No sound input device was found (the sound server has no default input).</source>
        <translation>音声入力が見つかりません（サウンドサーバーに既定の入力がありません）。</translation>
    </message>
    <message>
        <source>No sound input matches &quot;%1&quot;. Inputs: %2.</source>
        <translation>「%1」に合う音声入力がありません。入力：%2。</translation>
    </message>
    <message>
        <source>none</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>The sound input %1 could not be started. %2</source>
        <translation>音声入力 %1 を開始できません。%2</translation>
    </message>
    <message>
        <source>The input %1 has gone and the sound server moved the recording to &quot;%2&quot;, which is not measured.</source>
        <translation>入力 %1 がなくなり、サウンドサーバーが録音を「%2」に移しました。この入力は計測しません。</translation>
    </message>
    <message>
        <source>No sound has arrived from the input %1 for %2 s; the input or the sound server has stopped.</source>
        <translation>入力 %1 から %2 秒間音声が届きません。入力かサウンドサーバーが止まっています。</translation>
    </message>
    <message>
        <source>The input %1 is not there.</source>
        <translation>入力 %1 がありません。</translation>
    </message>
</context>
<context>
    <name>StationPage</name>
    <message>
        <source>Kovarin station</source>
        <translation>Kovarin 観測局</translation>
    </message>
    <message>
        <source>Elapsed time (s)</source>
        <translation>経過時間（秒）</translation>
    </message>
    <message>
        <source>Total count</source>
        <translation>総カウント数</translation>
    </message>
    <message>
        <source>CPM</source>
        <translation>CPM</translation>
    </message>
    <message>
        <source>Dose rate (µSv/h)</source>
        <translation>線量率（µSv/h）</translation>
    </message>
    <message>
        <source>Averages with their 95 % intervals</source>
        <translation>平均値と 95 % 区間</translation>
    </message>
    <message>
        <source>Over</source>
        <translation>期間</translation>
    </message>
    <message>
        <source>Counts</source>
        <translation>カウント数</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1 分</translation>
    </message>
    <message>
        <source>5 minutes</source>
        <translation>5 分</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 分</translation>
    </message>
    <message>
        <source>60 minutes</source>
        <translation>60 分</translation>
    </message>
    <message>
        <source>Since Start</source>
        <translation>開始から</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>アラーム</translation>
    </message>
    <message>
        <source>No alarm</source>
        <translation>アラームなし</translation>
    </message>
    <message>
        <source>WARN</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>ALERT</source>
        <translation>警報</translation>
    </message>
    <message>
        <source>Alarms off: no usable sensitivity</source>
        <translation>アラーム無効：感度が使えません</translation>
    </message>
    <message>
        <source>Tube health</source>
        <translation>GM管の状態</translation>
    </message>
    <message>
        <source>No problem</source>
        <translation>異常なし</translation>
    </message>
    <message>
        <source>no pulses</source>
        <translation>パルスなし</translation>
    </message>
    <message>
        <source>missed pulses</source>
        <translation>パルス取りこぼし</translation>
    </message>
    <message>
        <source>flat input</source>
        <translation>入力が平坦</translation>
    </message>
    <message>
        <source>clipping</source>
        <translation>クリッピング</translation>
    </message>
    <message>
        <source>noise storm</source>
        <translation>ノイズ多発</translation>
    </message>
    <message>
        <source>saturated</source>
        <translation>飽和</translation>
    </message>
    <message>
        <source>History</source>
        <translation>履歴</translation>
    </message>
    <message>
        <source>10 minutes</source>
        <translation>10 分</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 時間</translation>
    </message>
    <message>
        <source>24 hours</source>
        <translation>24 時間</translation>
    </message>
    <message>
        <source>7 days</source>
        <translation>7 日</translation>
    </message>
    <message>
        <source>Everything</source>
        <translation>すべて</translation>
    </message>
    <message>
        <source>95 % interval</source>
        <translation>95 % 区間</translation>
    </message>
    <message>
        <source>Run began</source>
        <translation>計測開始</translation>
    </message>
    <message>
        <source>Nothing was measured in this span.</source>
        <translation>この期間には計測がありません。</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>観測局</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>入力</translation>
    </message>
    <message>
        <source>Tube</source>
        <translation>GM管</translation>
    </message>
    <message>
        <source>custom, %1 cps/(µSv/h)</source>
        <translation>カスタム、%1 cps/(µSv/h)</translation>
    </message>
    <message>
        <source>no usable sensitivity</source>
        <translation>使える感度がありません</translation>
    </message>
    <message>
        <source>sound card</source>
        <translation>サウンドカード</translation>
    </message>
    <message>
        <source>replayed file</source>
        <translation>再生ファイル</translation>
    </message>
    <message>
        <source>simulated tube</source>
        <translation>模擬GM管</translation>
    </message>
    <message>
        <source>default input</source>
        <translation>既定の入力</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>計測中</translation>
    </message>
    <message>
        <source>No live readings: the measurement is stopped or its input is lost.</source>
        <translation>計測値が届いていません。計測が停止しているか、入力が失われています。</translation>
    </message>
    <message>
        <source>Waiting for the first reading…</source>
        <translation>最初の計測値を待っています…</translation>
    </message>
    <message>
        <source>The connection to the station is lost; trying again…</source>
        <translation>観測局との接続が切れました。再接続しています…</translation>
    </message>
    <message>
        <source>Public maps</source>
        <translation>公開マップ</translation>
    </message>
    <message>
        <source>Last sent</source>
        <translation>最終送信</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>送信待ち</translation>
    </message>
    <message>
        <source>Last reply</source>
        <translation>最後の応答</translation>
    </message>
    <message>
        <source>never</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>RISE</source>
        <translation>上昇</translation>
    </message>
    <message>
        <source>counts not Poisson</source>
        <translation>計数がポアソン分布に従わない</translation>
    </message>
    <message>
        <source>, </source>
        <extracomment>Between the names of the alarms, or of the tube problems, that hold together.</extracomment>
        <translation>、</translation>
    </message>
    <message>
        <source>Above the background, over 5 minutes</source>
        <translation>バックグラウンドとの差（5 分間）</translation>
    </message>
    <message>
        <source>Net rate (CPM)</source>
        <translation>正味計数率（CPM）</translation>
    </message>
    <message>
        <source>Decision threshold y* (CPM)</source>
        <translation>決定しきい値 y*（CPM）</translation>
    </message>
    <message>
        <source>Detection limit y# (CPM)</source>
        <translation>検出限界 y#（CPM）</translation>
    </message>
    <message>
        <source>above background</source>
        <translation>バックグラウンドより上</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>バックグラウンド</translation>
    </message>
    <message>
        <source>%1 CPM, from %2 counts in %3 hours of the record (alarms and storms left out)</source>
        <translation>%1 CPM（記録の %3 時間分、%2 カウントから。アラームやノイズ多発の時間は除外）</translation>
    </message>
    <message>
        <source>No background learned yet: the record needs an hour of this input.</source>
        <translation>バックグラウンドはまだ学習されていません。この入力の記録が 1 時間分必要です。</translation>
    </message>
    <message>
        <source>Rise alarm: one false alarm in %1 years at this background; a doubling is expected to be called after about %2 s, ten times after about %3 s.</source>
        <translation>上昇アラーム：このバックグラウンドでの誤報は %1 年に 1 回。2 倍になれば約 %2 秒、10 倍なら約 %3 秒で検出する見込みです。</translation>
    </message>
    <message>
        <source>Rise alarm: off until a background is learned.</source>
        <translation>上昇アラーム：バックグラウンドを学習するまでオフです。</translation>
    </message>
    <message>
        <source>Rise alarm: off.</source>
        <translation>上昇アラーム：オフです。</translation>
    </message>
    <message>
        <source>± one standard uncertainty.</source>
        <translation>± は標準不確かさ（1 標準偏差）です。</translation>
    </message>
    <message>
        <source>Dose received</source>
        <translation>積算線量</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>期間</translation>
    </message>
    <message>
        <source>Hours missing</source>
        <translation>欠測時間</translation>
    </message>
    <message>
        <source>Today (UTC)</source>
        <translation>今日（UTC）</translation>
    </message>
    <message>
        <source>This month</source>
        <translation>今月</translation>
    </message>
    <message>
        <source>This year</source>
        <translation>今年</translation>
    </message>
    <message>
        <source>Since %1</source>
        <translation>%1 から</translation>
    </message>
    <message>
        <source>No dose received: the station keeps no record.</source>
        <translation>積算線量なし：この観測局は記録を残していません。</translation>
    </message>
</context>
<context>
    <name>StationPanel</name>
    <message>
        <source>95 % interval</source>
        <translation>95 % 区間</translation>
    </message>
    <message>
        <source>CPM</source>
        <translation>CPM</translation>
    </message>
    <message>
        <source>µSv/h</source>
        <translation>µSv/h</translation>
    </message>
    <message>
        <source>Counts</source>
        <translation>カウント数</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 分</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 分</translation>
    </message>
    <message>
        <source>15 min</source>
        <translation>15 分</translation>
    </message>
    <message>
        <source>60 min</source>
        <translation>60 分</translation>
    </message>
    <message>
        <source>Since Start</source>
        <translation>開始から</translation>
    </message>
    <message>
        <source>Corrected</source>
        <translation>補正後</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>アラーム</translation>
    </message>
    <message>
        <source>Tube</source>
        <translation>GM管</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>記録</translation>
    </message>
    <message>
        <source>Click</source>
        <translation>クリック音</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>%1 counts in %2 s</source>
        <translation>%2 秒で %1 カウント</translation>
    </message>
    <message>
        <source>no dead time</source>
        <translation>不感時間なし</translation>
    </message>
    <message>
        <source>τ %1 µs</source>
        <translation>τ %1 µs</translation>
    </message>
    <message>
        <source>saturated</source>
        <translation>飽和</translation>
    </message>
    <message>
        <source>Dead-time corrected rate n = m / (1 − m·τ), with τ = %1 µs and m = %2 cps, the mean rate of the last minute. Saturated from m·τ = %3 on.</source>
        <translation>不感時間を補正した計数率 n = m / (1 − m·τ)。τ = %1 µs、m = %2 cps（直近 1 分間の平均計数率）。m·τ = %3 以上で飽和とします。</translation>
    </message>
    <message>
        <source>The 1-minute average corrected for the tube&apos;s dead time, once one is set (Settings → Dead time…).</source>
        <translation>不感時間を補正した直近 1 分間の平均です。不感時間を設定すると表示します（「設定」→「不感時間…」）。</translation>
    </message>
    <message>
        <source>none</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>no problem seen</source>
        <translation>異常なし</translation>
    </message>
    <message>
        <source>not recording</source>
        <translation>記録していません</translation>
    </message>
    <message>
        <source>off</source>
        <translation>オフ</translation>
    </message>
</context>
<context>
    <name>StationWatch</name>
    <message>
        <source>no learned background to judge a rise against</source>
        <translation>上昇を判定するためのバックグラウンドがまだ学習されていません</translation>
    </message>
    <message>
        <source>the counts are back at the background of %1 CPM</source>
        <translation>計数はバックグラウンド %1 CPM に戻りました</translation>
    </message>
    <message>
        <source>the counts have risen above the background of %1 CPM: chance makes such a rise once in %2 years there (expected delay %3 s to a doubling, %4 s to ten times)</source>
        <translation>計数がバックグラウンド %1 CPM より上昇しました。偶然でこれほど上昇するのは %2 年に 1 回です（検出までの予想時間：2 倍で %3 秒、10 倍で %4 秒）</translation>
    </message>
    <message>
        <source>the counts of the last hour scatter %1 times as much as a tube&apos;s random pulses would (a chance of %2): interference in bursts</source>
        <translation>直近 1 時間の計数のばらつきが GM管のランダムなパルスの %1 倍あります（偶然の確率 %2）。まとまって来るノイズの疑いがあります</translation>
    </message>
    <message>
        <source>the counts of the last hour scatter as a tube&apos;s random pulses do (index %1)</source>
        <translation>直近 1 時間の計数のばらつきは GM管のランダムなパルスと同じです（分散指数 %1）</translation>
    </message>
    <message>
        <source>counting load m·τ = %1, at or past %2</source>
        <translation>計数負荷 m·τ = %1、%2 以上</translation>
    </message>
    <message>
        <source>counting load m·τ = %1, below %2</source>
        <translation>計数負荷 m·τ = %1、%2 未満</translation>
    </message>
    <message>
        <source>no dead time known</source>
        <translation>不感時間が不明</translation>
    </message>
    <message>
        <source>%1-minute mean %2 µSv/h (95 %: %3–%4) is above the warn level of %5 µSv/h</source>
        <translation>%1 分平均 %2 µSv/h（95 %：%3～%4）が注意レベル %5 µSv/h を超えています</translation>
    </message>
    <message>
        <source>%1-minute mean %2 µSv/h (95 %: %3–%4) is below %5 % of the warn level of %6 µSv/h</source>
        <translation>%1 分平均 %2 µSv/h（95 %：%3～%4）が注意レベル %6 µSv/h の %5 % を下回りました</translation>
    </message>
    <message>
        <source>%1-minute mean %2 µSv/h (95 %: %3–%4) is above the alert level of %5 µSv/h</source>
        <translation>%1 分平均 %2 µSv/h（95 %：%3～%4）が警報レベル %5 µSv/h を超えています</translation>
    </message>
    <message>
        <source>%1-minute mean %2 µSv/h (95 %: %3–%4) is below %5 % of the alert level of %6 µSv/h</source>
        <translation>%1 分平均 %2 µSv/h（95 %：%3～%4）が警報レベル %6 µSv/h の %5 % を下回りました</translation>
    </message>
    <message>
        <source>the input has sat on a rail (%1) for %2 samples in a row, in each of %3 seconds</source>
        <translation>入力が %3 秒続けて毎秒 %2 サンプル連続で端の値（%1）に張り付いています</translation>
    </message>
    <message>
        <source>the input has left the rails for %1 seconds</source>
        <translation>入力が %1 秒間端の値から離れています</translation>
    </message>
    <message>
        <source>a pulse has come</source>
        <translation>パルスが来ました</translation>
    </message>
    <message>
        <source>no pulse for %1 s, where a background of at least %2 CPM makes that a chance of %3</source>
        <translation>%1 秒間パルスがありません（少なくとも %2 CPM のバックグラウンドでは確率 %3）</translation>
    </message>
    <message>
        <source>every sample of the last %1 s lay within %2 level(s) of %3: unplugged, or a constant level</source>
        <translation>直近 %1 秒のサンプルがすべて %3 から %2 レベル以内です：未接続か一定の入力</translation>
    </message>
    <message>
        <source>the input moves again</source>
        <translation>入力が再び変動しています</translation>
    </message>
    <message>
        <source>no established background to judge a storm against</source>
        <translation>ノイズ多発を判定するバックグラウンドがまだありません</translation>
    </message>
    <message>
        <source>the 1-minute rate of %1 CPM (95 %: %2–%3) against a background of %4 CPM (95 %: %5–%6): more than %7 times it, not a dose</source>
        <translation>1 分間の計数率 %1 CPM（95 %：%2～%3）がバックグラウンド %4 CPM（95 %：%5～%6）の %7 倍を超えています：線量ではありません</translation>
    </message>
    <message>
        <source>the 1-minute rate of %1 CPM (95 %: %2–%3) against a background of %4 CPM (95 %: %5–%6)</source>
        <translation>1 分間の計数率 %1 CPM（95 %：%2～%3）、バックグラウンド %4 CPM（95 %：%5～%6）</translation>
    </message>
    <message>
        <source>no pulse in the %1 s since Start, where any tube counts a few a minute of background</source>
        <translation>開始から %1 秒間パルスがありません：GM管ならどこでもバックグラウンドで毎分数カウントはあるはずです</translation>
    </message>
    <message>
        <source>%1 sharp pulses in the last %2 s, of which the detector counted %3: its settings miss pulses; try 設定 → 検出設定の提案… in the window or --suggest-settings</source>
        <translation>直近 %2 秒間の鋭いパルス %1 個のうち、検出器が数えたのは %3 個：今の設定ではパルスを取りこぼしています。ウィンドウの「設定 → 検出設定の提案…」か --suggest-settings をお試しください</translation>
    </message>
    <message>
        <source>%1 sharp pulses in the last %2 s, and the detector counted %3</source>
        <translation>直近 %2 秒間の鋭いパルス %1 個に対し、検出器が数えたのは %3 個</translation>
    </message>
</context>
<context>
    <name>SuggestionDialog</name>
    <message>
        <source>Suggested detector settings</source>
        <translation>検出設定の提案</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>適用</translation>
    </message>
    <message>
        <source>Listen again</source>
        <translation>もう一度調べる</translation>
    </message>
    <message>
        <source>It listens for at least %1 s, then until %2 pulses are seen, for at most %3 s.</source>
        <translation>少なくとも %1 秒聞き、その後はパルスが %2 個見つかるまで、最長 %3 秒聞きます。</translation>
    </message>
    <message>
        <source>Waiting for the measurement&apos;s next second; press Start if it is not running.</source>
        <translation>計測の次の 1 秒を待っています。計測していなければ「開始」を押してください。</translation>
    </message>
    <message>
        <source>Listening: %1 s heard, pulses seen: %2.</source>
        <translation>聞き取り中：%1 秒、パルス %2 個。</translation>
    </message>
    <message>
        <source>No pulses seen, so no direction either.</source>
        <translation>パルスが見つからないため、向きもわかりません。</translation>
    </message>
    <message>
        <source>The pulses go up: the input is to be inverted.</source>
        <translation>パルスは上向き：入力を反転して数えます。</translation>
    </message>
    <message>
        <source>The pulses go down: the input is counted as it is.</source>
        <translation>パルスは下向き：入力はそのまま数えます。</translation>
    </message>
    <message>
        <source>Not confident (%1): these settings can still be applied, knowingly.</source>
        <translation>確信が持てません（%1）。承知の上でなら、この設定を適用することもできます。</translation>
    </message>
    <message>
        <source>Not confident (%1): there are no settings to apply.</source>
        <translation>確信が持てません（%1）。適用できる設定がありません。</translation>
    </message>
    <message>
        <source>Pulses the detector counts at each threshold</source>
        <translation>しきい値ごとの検出器の計数</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>計数</translation>
    </message>
    <message>
        <source>Steady %1–%2</source>
        <translation>安定 %1～%2</translation>
    </message>
    <message>
        <source>Threshold %1</source>
        <translation>しきい値 %1</translation>
    </message>
    <message>
        <source>Lower level %1</source>
        <translation>下側レベル %1</translation>
    </message>
    <message>
        <source>Upper level %1</source>
        <translation>上側レベル %1</translation>
    </message>
    <message>
        <source>Threshold (levels 0–255)</source>
        <translation>しきい値（レベル 0～255）</translation>
    </message>
    <message>
        <source>Count (cut off at %1)</source>
        <translation>計数（%1 で打ち切り）</translation>
    </message>
    <message>
        <source>Depths of the %1 pulses seen</source>
        <translation>見つかった %1 個のパルスの深さ</translation>
    </message>
    <message>
        <source>Depth past the baseline (levels)</source>
        <translation>基線からの深さ（レベル）</translation>
    </message>
    <message>
        <source>Pulses (%1 levels a bar)</source>
        <translation>パルス数（棒 1 本 = %1 レベル）</translation>
    </message>
</context>
<context>
    <name>SuggestionReport</name>
    <message>
        <source>confident</source>
        <translation>信頼できます</translation>
    </message>
    <message>
        <source>no pulses seen</source>
        <translation>パルスが見つかりません</translation>
    </message>
    <message>
        <source>noise too high</source>
        <translation>ノイズが多すぎます</translation>
    </message>
    <message>
        <source>, inverted (255 - sample)</source>
        <translation>（反転：255 - サンプル値）</translation>
    </message>
    <message>
        <source>Baseline: %1; noise band: %2 to %3.</source>
        <translation>基線：%1、ノイズ帯：%2～%3</translation>
    </message>
    <message>
        <source>Suggested settings: none.</source>
        <translation>提案する設定：なし</translation>
    </message>
    <message>
        <source>Verdict: %1.</source>
        <translation>判定：%1</translation>
    </message>
    <message>
        <source>too few pulses</source>
        <translation>パルスが少なすぎます</translation>
    </message>
    <message>
        <source>no steady threshold</source>
        <translation>計数が安定するしきい値がありません</translation>
    </message>
    <message>
        <source>Listen longer: at a background of 20 to 30 CPM, 30 pulses take one to two minutes; a check source near the tube brings them sooner.</source>
        <translation>もっと長く聞いてください。バックグラウンドが 20～30 CPM なら、30 パルスが集まるまで 1～2 分かかります。チェック用の線源を管の近くに置くと早く集まります。</translation>
    </message>
    <message>
        <source>Every threshold counts differently: raise the input level (the recording level of the sound card, or the microphone boost), so that the pulses reach further from the baseline.</source>
        <translation>しきい値ごとに計数が変わります。入力レベル（サウンドカードの録音レベル、またはマイクブースト）を上げて、パルスが基線からもっと離れるようにしてください。</translation>
    </message>
    <message>
        <source>The noise or the mains hum reaches as far as the pulses: raise the input level, use the line input rather than the microphone input, keep the cable short and away from mains leads, and power a laptop from its battery to break a ground loop.</source>
        <translation>ノイズや電源のハムがパルスと同じくらいまで届いています。入力レベルを上げ、マイク入力ではなくライン入力を使い、ケーブルは短くして電源コードから離し、ノートパソコンはバッテリーで動かしてグラウンドループを断ってください。</translation>
    </message>
    <message>
        <source>Nothing sharp leaves the noise: check that the counter is on and clicking, that its cable is in the input being measured, and that the input is not muted or set to its lowest level.</source>
        <translation>ノイズから鋭く飛び出す信号がありません。カウンターの電源が入ってクリック音がしているか、ケーブルが計測中の入力に挿さっているか、入力がミュートや最低レベルになっていないかを確かめてください。</translation>
    </message>
    <message>
        <source>threshold %1, dead band %2, sampling step %3, input %4</source>
        <translation>しきい値 %1、不感帯 %2、サンプリング %3、入力は%4</translation>
    </message>
    <message>
        <source>inverted</source>
        <translation>反転する</translation>
    </message>
    <message>
        <source>not inverted</source>
        <translation>反転しない</translation>
    </message>
    <message>
        <source>%1 s, %2 pulses seen</source>
        <translation>%1 秒でパルス %2 個</translation>
    </message>
    <message>
        <source>Auto settings: %1 (confident after %2).</source>
        <translation>自動設定：%1（%2、信頼できます）。</translation>
    </message>
    <message>
        <source>Auto settings: the suggestion is not confident (%1 after %2), so the given settings stay. %3</source>
        <translation>自動設定：提案に確信が持てない（%2、%1）ため、設定はそのままです。%3</translation>
    </message>
    <message>
        <source>Listened to: %1 s of sound%2.</source>
        <translation>聞いた音：%1 秒%2</translation>
    </message>
    <message>
        <source>The baseline itself moves between %1 and %2 (hum or drift).</source>
        <translation>基線そのものが %1～%2 の間で動いています（ハムまたはドリフト）。</translation>
    </message>
    <message>
        <source>Pulses seen: none.</source>
        <translation>見つかったパルス：なし</translation>
    </message>
    <message>
        <source>Pulses seen: %1, going up from the baseline, typically %2 levels.</source>
        <translation>見つかったパルス：%1 個、基線から上向き、深さはおよそ %2 レベル</translation>
    </message>
    <message>
        <source>Pulses seen: %1, going down from the baseline, typically %2 levels.</source>
        <translation>見つかったパルス：%1 個、基線から下向き、深さはおよそ %2 レベル</translation>
    </message>
    <message>
        <source>Counting is steady for thresholds %1 to %2: %3 to %4 pulses.</source>
        <translation>しきい値 %1～%2 で計数が安定しています：%3～%4 パルス</translation>
    </message>
    <message>
        <source>Suggested settings: %1.</source>
        <translation>提案する設定：%1</translation>
    </message>
    <message>
        <source>The negative dead band arms the detector below %1 and counts a pulse once the sound is back above %2, so ripple between the two never counts twice.</source>
        <translation>不感帯が負なので、検出器は音が %1 を下回ると構え、%2 を上回って戻ったところで 1 パルスを数えます。その間のリップルが二重に数えられることはありません。</translation>
    </message>
    <message>
        <source>%1 of the %2 pulses wanted were seen.</source>
        <translation>必要な %2 パルスのうち、見つかったのは %1 パルスです。</translation>
    </message>
    <message>
        <source>Counting is steady for thresholds %1 to %2: %3 pulses at each.</source>
        <translation>しきい値 %1～%2 で計数が安定しています：どのしきい値でも %3 パルス</translation>
    </message>
</context>
<context>
    <name>UploadsMenu</name>
    <message>
        <source>Public maps</source>
        <translation>公開マップ</translation>
    </message>
    <message>
        <source>never</source>
        <translation>なし</translation>
    </message>
    <message numerus="yes">
        <source>%1: last sent %2, %n interval(s) waiting</source>
        <translation>
            <numerusform>%1：最終送信 %2、送信待ち %n 件</numerusform>
        </translation>
    </message>
    <message>
        <source>, reply: %1</source>
        <translation>、応答：%1</translation>
    </message>
    <message>
        <source>%1 (failing)</source>
        <translation>%1（送信できていません）</translation>
    </message>
</context>
<context>
    <name>WavePlot</name>
    <message>
        <source>As the detector sees it: input inverted (255 − sample)</source>
        <translation>検出器から見た波形：入力を反転（255 − サンプル値）</translation>
    </message>
    <message>
        <source>As the detector sees it</source>
        <translation>検出器から見た波形</translation>
    </message>
</context>
</TS>
