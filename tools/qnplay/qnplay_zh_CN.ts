<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>qnplay</name>
    <message>
        <source>cannot open</source>
        <translation>无法打开</translation>
    </message>
    <message>
        <source>qnplay: not a fraction (0..1), HH:MM:SS[.mmm] or seconds with an s: %s
</source>
        <translation>qnplay:不是比例 (0..1)、HH:MM:SS[.mmm] 或带 s 的秒数:%s
</translation>
    </message>
    <message>
        <source>no picture at that position</source>
        <translation>该位置没有画面</translation>
    </message>
    <message>
        <source>cannot write snapshot</source>
        <translation>无法写入抓图</translation>
    </message>
    <message>
        <source>no picture before</source>
        <translation>前面没有画面</translation>
    </message>
    <message>
        <source>no picture after</source>
        <translation>后面没有画面</translation>
    </message>
    <message>
        <source>no picture decodes</source>
        <translation>没有可解码的画面</translation>
    </message>
    <message>
        <source>qnplay: the time must be YYYY-MM-DD HH:MM:SS[.mmm]: %s
</source>
        <translation>qnplay:时间必须是 YYYY-MM-DD HH:MM:SS[.mmm]:%s
</translation>
    </message>
    <message>
        <source>qnplay: no bookmark %s
</source>
        <translation>qnplay:没有书签 %s
</translation>
    </message>
    <message>
        <source>qnplay: no such catalogue: %s
</source>
        <translation>qnplay:没有这个录像目录:%s
</translation>
    </message>
    <message>
        <source>qnplay: no such folder or catalogue: %s
</source>
        <translation>qnplay:没有这个文件夹或录像目录:%s
</translation>
    </message>
    <message>
        <source>qnplay: FROM and TO must be YYYY-MM-DD HH:MM:SS[.mmm], FROM before TO
</source>
        <translation>qnplay:FROM 和 TO 必须是 YYYY-MM-DD HH:MM:SS[.mmm],且 FROM 早于 TO
</translation>
    </message>
    <message>
        <source>qnplay: several channels export into a folder, one file each
</source>
        <translation>qnplay:多个通道只能导出到文件夹,每个通道一个文件
</translation>
    </message>
    <message>
        <source><byte value="xd"/>%s: exporting %3.0f%%</source>
        <translation><byte value="xd"/>%s:正在导出 %3.0f%%</translation>
    </message>
    <message>
        <source><byte value="xd"/>qnplay: writing %s: %3d%%</source>
        <translation><byte value="xd"/>qnplay:正在写入 %s:%3d%%</translation>
    </message>
    <message>
        <source>qnplay: %s exists; give --force to replace it
</source>
        <translation>qnplay:%s 已存在;加 --force 以替换
</translation>
    </message>
    <message>
        <source>qnplay: cannot open: %s
</source>
        <translation>qnplay:无法打开:%s
</translation>
    </message>
    <message>
        <source>qnplay: with --recorded, FROM and TO must be HH:MM:SS times the recorder&apos;s clock shows within the file: %s %s
</source>
        <translation>qnplay:使用 --recorded 时,FROM 和 TO 必须是该文件内录像机时钟显示的 HH:MM:SS 时间:%s %s
</translation>
    </message>
    <message>
        <source>qnplay: FROM and TO must be fractions (0..1) of the file, HH:MM:SS[.mmm] or seconds with an s: %s %s
</source>
        <translation>qnplay:FROM 和 TO 必须是文件的比例 (0..1)、HH:MM:SS[.mmm] 或带 s 的秒数:%s %s
</translation>
    </message>
    <message>
        <source>qnplay: cannot search (no picture, or the region lies outside it): %s
</source>
        <translation>qnplay:无法搜索(没有画面,或区域在画面之外):%s
</translation>
    </message>
    <message>
        <source>indexing</source>
        <translation>正在索引</translation>
    </message>
    <message>
        <source>motion</source>
        <translation>移动索引</translation>
    </message>
    <message>
        <source>qnplay: the region needs a width and a height above 0
</source>
        <translation>qnplay:区域的宽和高必须大于 0
</translation>
    </message>
    <message>
        <source>qnplay: %s must be YYYY-MM-DD HH:MM:SS[.mmm]: %s
</source>
        <translation>qnplay:%s 必须是 YYYY-MM-DD HH:MM:SS[.mmm]:%s
</translation>
    </message>
    <message>
        <source>qnplay: the range is empty: --from must come before --to
</source>
        <translation>qnplay:范围为空:--from 必须早于 --to
</translation>
    </message>
    <message>
        <source>qnplay: no channel %s in the catalogue (it has: %s)
</source>
        <translation>qnplay:录像目录中没有通道 %s(现有:%s)
</translation>
    </message>
    <message>
        <source>qnplay: the catalogue has no motion index for these recordings; build it with: %s
</source>
        <translation>qnplay:录像目录中没有这些录像的移动索引;请用以下命令建立:%s
</translation>
    </message>
    <message>
        <source>qnplay: no recordings of %s in that range
</source>
        <translation>qnplay:%s 在该范围内没有录像
</translation>
    </message>
    <message>
        <source>qnplay: %d recordings have no motion index yet and were not searched (%s)
</source>
        <translation>qnplay:%d 个录像还没有移动索引,未搜索(%s)
</translation>
    </message>
    <message>
        <source>qnplay: the region %d %d %d %d lies outside the picture of %s
</source>
        <translation>qnplay:区域 %d %d %d %d 在 %s 的画面之外
</translation>
    </message>
    <message>
        <source>qnplay: %s is past the end of %s, which lasts %.3f s
</source>
        <translation>qnplay:%s 超出了 %s 的结尾,它只有 %.3f 秒
</translation>
    </message>
    <message>
        <source>usage: qnplay zone DIR_OR_DB CHANNEL [ZONE] [--db FILE]: the zone of the channel&apos;s clock
</source>
        <translation>用法:qnplay zone DIR_OR_DB CHANNEL [ZONE] [--db FILE]:通道时钟的时区
</translation>
    </message>
    <message>
        <source>qnplay: --mask takes X,Y,W,H in the picture&apos;s pixels: %s
</source>
        <translation>qnplay:--mask 需要画面像素中的 X,Y,W,H:%s
</translation>
    </message>
    <message>
        <source>qnplay: %s changed since it was indexed (%s): indexed again
</source>
        <translation>qnplay:%s 在索引后已改变(%s):已重新索引
</translation>
    </message>
    <message>
        <source>qnplay: %s: no zone given for its clock: %s (the machine&apos;s) assumed
</source>
        <translation>qnplay:%s:未指定其时钟的时区:假定为 %s(本机时区)
</translation>
    </message>
    <message>
        <source>qnplay: warning: the export is not in the audit log: %s
</source>
        <translation>qnplay:警告:该导出未记入审计日志:%s
</translation>
    </message>
    <message>
        <source>qnplay: %s exists and is not an empty folder: a case takes a folder of its own
</source>
        <translation>qnplay:%s 已存在且不是空文件夹:案件需要单独的文件夹
</translation>
    </message>
    <message>
        <source>qnplay: no channel recorded anything between %s and %s
</source>
        <translation>qnplay:%s 到 %s 之间没有任何通道录像
</translation>
    </message>
    <message>
        <source>qnplay: warning: the check is not in the audit log: %s
</source>
        <translation>qnplay:警告:该检查未记入审计日志:%s
</translation>
    </message>
    <message>
        <source>qnplay: cannot write %s%s
</source>
        <translation>qnplay:无法写入 %s%s
</translation>
    </message>
    <message>
        <source>usage: qnplay info FILE | snapshot FILE AT OUT.bmp | frames FILE |
              step FILE AT N | convert IN OUT.mkv|OUT.mp4 |
              cut IN FROM TO OUT.mkv|OUT.mp4 | bench FILE [FIGURE...] |
              motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats] |
              index DIR [--db DB] [--motion] [--queue [--root NAME=PATH]...] |
              at DIR_OR_DB &quot;YYYY-MM-DD HH:MM:SS[.mmm]&quot; [--db DB] |
              worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS] |
              status --db DB |
              find DIR_OR_DB X Y W H [--channel CH]... [--from TIME] [--to TIME] [--min-share P] [--db FILE] |
              export DIR_OR_DB CHANNEL FROM TO OUT [--db FILE] [--force] [--burn-time]
                [--case ID] [--note TEXT] [--key FILE.pem] [--mask X,Y,W,H]... |
              case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--case ID] [--note TEXT] ... |
              summary DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--still-speed N] [--region X,Y,W,H] ... |
              verify EXPORT|CASE_FOLDER [--trust KEYS.pem|FINGERPRINT]... [--db DB] |
              key [--key FILE.pem] [--public OUT.pem] |
              audit DIR_OR_DB [--verify [--trust KEYS.pem|FINGERPRINT]...] | zone DIR_OR_DB CHANNEL [ZONE] |
              bookmark DIR_OR_DB add &quot;YYYY-MM-DD HH:MM:SS[.mmm]&quot; [--channel CH] --note TEXT | list | remove ID |
              site DIR_OR_DB list | rename OLD NEW
AT, FROM and TO: a fraction (0..1) of the file, or media time as HH:MM:SS[.mmm] or 12.5s;
  cut --recorded: FROM and TO are HH:MM:SS[.mmm] of the recorder&apos;s clock
--force: snapshot, convert, cut and export may replace an existing OUT (never an input)
--site NAME: where DB holds several recorders&apos; exports, the one meant
</source>
        <translation>用法:qnplay info FILE | snapshot FILE AT OUT.bmp | frames FILE |
              step FILE AT N | convert IN OUT.mkv|OUT.mp4 |
              cut IN FROM TO OUT.mkv|OUT.mp4 | bench FILE [FIGURE...] |
              motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats] |
              index DIR [--db DB] [--motion] [--queue [--root NAME=PATH]...] |
              at DIR_OR_DB &quot;YYYY-MM-DD HH:MM:SS[.mmm]&quot; [--db DB] |
              worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS] |
              status --db DB |
              find DIR_OR_DB X Y W H [--channel CH]... [--from TIME] [--to TIME] [--min-share P] [--db FILE] |
              export DIR_OR_DB CHANNEL FROM TO OUT [--db FILE] [--force] [--burn-time]
                [--case ID] [--note TEXT] [--key FILE.pem] [--mask X,Y,W,H]... |
              case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--case ID] [--note TEXT] ... |
              summary DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--still-speed N] [--region X,Y,W,H] ... |
              verify EXPORT|CASE_FOLDER [--trust KEYS.pem|FINGERPRINT]... [--db DB] |
              key [--key FILE.pem] [--public OUT.pem] |
              audit DIR_OR_DB [--verify [--trust KEYS.pem|FINGERPRINT]...] | zone DIR_OR_DB CHANNEL [ZONE] |
              bookmark DIR_OR_DB add &quot;YYYY-MM-DD HH:MM:SS[.mmm]&quot; [--channel CH] --note TEXT | list | remove ID |
              site DIR_OR_DB list | rename OLD NEW
AT、FROM 和 TO:文件的比例 (0..1),或媒体时间 HH:MM:SS[.mmm] 或 12.5s;
  cut --recorded:FROM 和 TO 是录像机时钟的 HH:MM:SS[.mmm]
--force:snapshot、convert、cut 和 export 可以替换已有的 OUT(绝不替换输入文件)
--site NAME:DB 中有多个录像机的导出时,指定其中一个
</translation>
    </message>
    <message>
        <source>usage: qnplay bookmark DIR_OR_DB add &quot;YYYY-MM-DD HH:MM:SS[.mmm]&quot; [--channel CH] --note TEXT |
       qnplay bookmark DIR_OR_DB list | qnplay bookmark DIR_OR_DB remove ID [--db DB]
</source>
        <translation>用法:qnplay bookmark DIR_OR_DB add &quot;YYYY-MM-DD HH:MM:SS[.mmm]&quot; [--channel CH] --note TEXT |
       qnplay bookmark DIR_OR_DB list | qnplay bookmark DIR_OR_DB remove ID [--db DB]
</translation>
    </message>
    <message>
        <source>usage: qnplay verify EXPORT|CASE_FOLDER [--trust KEYS.pem|FINGERPRINT]... [--db DB]
       qnplay key [--key FILE.pem] [--public OUT.pem]
       qnplay audit DIR_OR_DB [--verify [--trust KEYS.pem|FINGERPRINT]...] [--db DB]
  --trust: a file of PEM public keys, or a key&apos;s fingerprint (SHA-256 of its DER, as
  qnplay key prints it); this installation&apos;s own key is always trusted. With it,
  audit --verify fails on a signer of the log not trusted.
  verify --db DB: also checks that DB&apos;s audit log holds the head the manifest names.
</source>
        <translation>用法:qnplay verify EXPORT|CASE_FOLDER [--trust KEYS.pem|FINGERPRINT]... [--db DB]
       qnplay key [--key FILE.pem] [--public OUT.pem]
       qnplay audit DIR_OR_DB [--verify [--trust KEYS.pem|FINGERPRINT]...] [--db DB]
  --trust:PEM 公钥文件,或密钥的指纹(其 DER 的 SHA-256,即 qnplay key 打印的值);
  本机自己的密钥始终受信任。给出后,audit --verify 遇到不受信任的日志签名者即失败。
  verify --db DB:同时检查 DB 的审计日志是否仍含清单所记的日志头。
</translation>
    </message>
    <message>
        <source>qnplay: cannot read %s (--trust takes a file of PEM public keys or a fingerprint)
</source>
        <translation>qnplay:无法读取 %s(--trust 需要 PEM 公钥文件或指纹)
</translation>
    </message>
    <message>
        <source>qnplay: %s holds no Ed25519 public key in PEM
</source>
        <translation>qnplay:%s 中没有 PEM 格式的 Ed25519 公钥
</translation>
    </message>
    <message>
        <source>qnplay: no site named %s in the catalogue; its sites: %s
</source>
        <translation>qnplay:目录中没有名为 %s 的站点;其站点:%s
</translation>
    </message>
    <message>
        <source>usage: qnplay summary DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--still-speed N] [--region X,Y,W,H]
       [--db FILE] [--force] [--case ID] [--note TEXT] [--key FILE.pem] [--root NAME=PATH]...
a working copy of each channel (every channel with pictures in the range, or those named):
where the motion index saw movement (in the region, else anywhere in the picture) at 1x,
the still stretches at N x (every Nth picture; default 60), each picture&apos;s recorder time in its time track
</source>
        <translation>用法:qnplay summary DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--still-speed N] [--region X,Y,W,H]
       [--db FILE] [--force] [--case ID] [--note TEXT] [--key FILE.pem] [--root NAME=PATH]...
每个通道一份工作副本(范围内有画面的所有通道,或所指定的通道):
运动索引发现移动之处(在该区域内,否则画面任何位置)以 1 倍速播放,
静止段以 N 倍速播放(每 N 帧取一帧;默认 60),时间轨给出每帧的录像机时间
</translation>
    </message>
    <message>
        <source>qnplay: --region takes X,Y,W,H in the picture&apos;s pixels: %s
</source>
        <translation>qnplay:--region 需要画面像素中的 X,Y,W,H:%s
</translation>
    </message>
    <message>
        <source>qnplay: --still-speed takes a whole number of 2 or more
</source>
        <translation>qnplay:--still-speed 需要 2 或更大的整数
</translation>
    </message>
    <message>
        <source>qnplay: cannot make the folder %s
</source>
        <translation>qnplay:无法创建文件夹 %s
</translation>
    </message>
    <message>
        <source>usage: qnplay export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT.mkv|OUT.mp4|FOLDER [OPTIONS]
       qnplay case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [OPTIONS]
FROM and TO: YYYY-MM-DD HH:MM:SS[.mmm] of the recorder&apos;s clock plus the channel&apos;s offset
OPTIONS: [--db FILE] [--force] [--burn-time] [--case ID] [--note TEXT] [--key FILE.pem]
         [--root NAME=PATH]...: where this machine mounts the shares of NAME:/ paths
         [--mask X,Y,W,H]...: also a working copy with those regions covered
export: [--verify-page]: also verify.html, which checks the exports in a browser
</source>
        <translation>用法:qnplay export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT.mkv|OUT.mp4|FOLDER [OPTIONS]
       qnplay case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [OPTIONS]
FROM 和 TO:录像机时钟加通道偏差后的 YYYY-MM-DD HH:MM:SS[.mmm]
OPTIONS:[--db FILE] [--force] [--burn-time] [--case ID] [--note TEXT] [--key FILE.pem]
         [--root NAME=PATH]...:本机挂载 NAME:/ 路径共享的位置
         [--mask X,Y,W,H]...:另存一份遮盖这些区域的工作副本
export:[--verify-page]:另附 verify.html,在浏览器中校验导出文件
</translation>
    </message>
    <message>
        <source>qnplay: --root takes NAME=PATH
</source>
        <translation>qnplay:--root 的格式为 NAME=PATH
</translation>
    </message>
    <message>
        <source>usage: qnplay find DIR_OR_DB X Y W H [--channel CH]... [--from &quot;YYYY-MM-DD HH:MM:SS&quot;] [--to ...] [--min-share P] [--db FILE]
X Y W H: the region in source pixels of each channel&apos;s picture; P: the smallest changed share
of the region, 0..1 (default %.2f, less in a large region, so that a change of %.1f %% of the picture,
a person-sized mover, counts in any region)
</source>
        <translation>用法:qnplay find DIR_OR_DB X Y W H [--channel CH]... [--from &quot;YYYY-MM-DD HH:MM:SS&quot;] [--to ...] [--min-share P] [--db FILE]
X Y W H:每个通道画面中的区域(源像素);P:区域中变化部分的最小比例,
0..1(默认 %.2f,大区域则更小,使画面 %.1f %% 的变化,即人体大小的移动物体,
在任何区域中都计入)
</translation>
    </message>
    <message>
        <source>qnplay: %s: a change of %.2f %% of the region (%lld pixels) or more counts
</source>
        <translation>qnplay:%s:区域 %.2f %%(%lld 像素)或以上的变化计入
</translation>
    </message>
    <message>
        <source>usage: qnplay motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats]
T: seconds as 12.5s or HH:MM:SS[.mmm]; P: the smallest changed share of the region, 0..1
(default %.2f, less in a large region, so that a change of %.1f %% of the picture counts)
</source>
        <translation>用法:qnplay motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats]
T:秒数,如 12.5s 或 HH:MM:SS[.mmm];P:区域中变化部分的最小比例,0..1
(默认 %.2f,大区域则更小,使画面 %.1f %% 的变化计入)
</translation>
    </message>
    <message>
        <source>qnplay: %s holds the recordings of several sites; name one with --site NAME: %s
</source>
        <translation>qnplay:%s 含有多个站点的录像;请用 --site NAME 指定其中一个:%s
</translation>
    </message>
    <message>
        <source>usage: qnplay site DIR_OR_DB list | qnplay site DIR_OR_DB rename OLD NEW [--db DB]
list: NAME  FOLDER  FILES  CHANNELS, each site of the catalogue
</source>
        <translation>用法:qnplay site DIR_OR_DB list | qnplay site DIR_OR_DB rename OLD NEW [--db DB]
list:名称  文件夹  文件数  通道,目录中的每个站点
</translation>
    </message>
    <message>
        <source>qnplay: several sites are named %s: %s; rename one with qnplay site
</source>
        <translation>qnplay:有多个站点名为 %s:%s;请用 qnplay site 重命名其中一个
</translation>
    </message>
</context>
</TS>
