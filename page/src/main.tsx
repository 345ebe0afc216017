import { render } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { matching } from "./finder";
import { Connection, takeCookie } from "./protocol";
import type { FromGateway, QuestionKind, Row } from "./protocol";

interface Question {
    id: number;
    kind: QuestionKind;
    text: string;
}

// What each question asks; the default is always no.
function asked(question: Question): string {
    switch (question.kind) {
        case "unprovenCaller":
            return `未验证：${question.text} 的名字没有经过服务器证明。让他加入通话吗？`;
        case "plainCall":
            return `与 ${question.text} 无法建立加密连接。不加密地呼叫吗？`;
        case "fileOffer":
            return question.text;
    }
}

// A short ring in the page, and a notification where the user allowed them.
function ring(caller: string | null): void {
    try {
        const sound = new AudioContext();
        const tone = sound.createOscillator();
        tone.frequency.value = 880;
        tone.connect(sound.destination);
        tone.start();
        tone.stop(sound.currentTime + 0.4);
    } catch {
        // No sound where the browser gives none.
    }
    if ("Notification" in window && Notification.permission === "granted" && document.hidden) {
        new Notification("Kelvam", { body: caller ? `${caller} 的呼叫` : "有人呼叫" });
    }
}

interface Registration {
    name: string;
    password: string;
    sex: string;
    remark: string;
    oldPassword: string | null;
}

// The registration dialog's: a new user, or, with "修改注册", a changed registration that the
// old password proves.
function Register(props: { said: string; onSend: (registration: Registration) => void; onClose: () => void }) {
    const [name, setName] = useState("");
    const [password, setPassword] = useState("");
    const [again, setAgain] = useState("");
    const [sex, setSex] = useState("男");
    const [remark, setRemark] = useState("");
    const [modify, setModify] = useState(false);
    const [oldPassword, setOldPassword] = useState("");
    const [mismatch, setMismatch] = useState(false);
    return (
        <form
            class="logon register"
            onSubmit={(event) => {
                event.preventDefault();
                setMismatch(password !== again);
                if (password === again) {
                    props.onSend({ name, password, sex, remark, oldPassword: modify ? oldPassword : null });
                }
            }}
        >
            <h1>注册</h1>
            <label>
                用户名
                <input name="name" value={name} onInput={(event) => setName(event.currentTarget.value)} autoFocus />
            </label>
            <label>
                口令
                <input name="password" type="password" autoComplete="new-password" value={password} onInput={(event) => setPassword(event.currentTarget.value)} />
            </label>
            <label>
                再输一次
                <input name="again" type="password" autoComplete="new-password" value={again} onInput={(event) => setAgain(event.currentTarget.value)} />
            </label>
            <label>
                性别
                <select name="sex" value={sex} onChange={(event) => setSex(event.currentTarget.value)}>
                    <option value="男">男</option>
                    <option value="女">女</option>
                </select>
            </label>
            <label>
                备注
                <input name="remark" value={remark} onInput={(event) => setRemark(event.currentTarget.value)} />
            </label>
            <label class="inline">
                <input type="checkbox" name="modify" checked={modify} onChange={(event) => setModify(event.currentTarget.checked)} />
                修改注册
            </label>
            {modify && (
                <label>
                    旧口令
                    <input name="oldPassword" type="password" autoComplete="current-password" value={oldPassword} onInput={(event) => setOldPassword(event.currentTarget.value)} />
                </label>
            )}
            <button type="submit">确定</button>
            <button type="button" onClick={props.onClose}>
                返回登录
            </button>
            <p class="failed" role="alert">
                {mismatch ? "两次口令必须一致" : props.said}
            </p>
        </form>
    );
}

function LogOn(props: { failed: string; onLogOn: (name: string, password: string) => void; onRegister: () => void }) {
    const [name, setName] = useState("");
    const [password, setPassword] = useState("");
    return (
        <form
            class="logon"
            onSubmit={(event) => {
                event.preventDefault();
                if ("Notification" in window && Notification.permission === "default") {
                    void Notification.requestPermission();
                }
                props.onLogOn(name, password);
            }}
        >
            <h1>登录</h1>
            <label>
                用户名
                <input
                    name="name"
                    autoComplete="username"
                    value={name}
                    onInput={(event) => setName(event.currentTarget.value)}
                    autoFocus
                />
            </label>
            <label>
                密码
                <input
                    name="password"
                    type="password"
                    autoComplete="current-password"
                    value={password}
                    onInput={(event) => setPassword(event.currentTarget.value)}
                />
            </label>
            <button type="submit">登录</button>
            <button type="button" onClick={props.onRegister}>
                注册
            </button>
            <p class="failed" role="alert">
                {props.failed}
            </p>
        </form>
    );
}

// A question takes the focus on its "否": Enter answers no, as the desktop's questions do.
function Asked(props: { question: Question; answer: (id: number, yes: boolean) => void }) {
    const no = useRef<HTMLButtonElement>(null);
    useEffect(() => no.current?.focus(), []);
    const { question } = props;
    return (
        <div class="question" role="alertdialog">
            <p>{asked(question)}</p>
            <button onClick={() => props.answer(question.id, true)}>是</button>
            <button ref={no} onClick={() => props.answer(question.id, false)}>
                否
            </button>
        </div>
    );
}

function Questions(props: { questions: Question[]; answer: (id: number, yes: boolean) => void }) {
    return (
        <div class="questions">
            {props.questions.map((question) => (
                <Asked question={question} answer={props.answer} key={question.id} />
            ))}
        </div>
    );
}

function LeaveMessage(props: { rows: Row[]; send: (to: string, text: string) => void; close: () => void }) {
    const [to, setTo] = useState("");
    const [text, setText] = useState("");
    return (
        <form
            class="leave"
            onSubmit={(event) => {
                event.preventDefault();
                props.send(to, text);
                props.close();
            }}
        >
            <h2>消息</h2>
            <label>
                收信人
                <input name="to" list="recipients" value={to} onInput={(event) => setTo(event.currentTarget.value)} />
            </label>
            <datalist id="recipients">
                {props.rows.map((row) => (
                    <option value={row[1]} key={row[1]} />
                ))}
            </datalist>
            <textarea name="text" value={text} onInput={(event) => setText(event.currentTarget.value)} />
            <button type="submit">发送</button>
            <button type="button" onClick={props.close}>
                关闭
            </button>
        </form>
    );
}

function App() {
    const [phase, setPhase] = useState<"connecting" | "logon" | "register" | "online">("connecting");
    const [registered, setRegistered] = useState("");
    const [me, setMe] = useState("");
    const [failed, setFailed] = useState("");
    const [rows, setRows] = useState<Row[]>([]);
    const [newMessage, setNewMessage] = useState(false);
    const [lines, setLines] = useState<string[]>([]);
    const [status, setStatus] = useState("");
    const [callee, setCallee] = useState<string | null>(null);
    const [marks, setMarks] = useState("");
    const [dialIn, setDialIn] = useState(true);
    const [questions, setQuestions] = useState<Question[]>([]);
    const [typed, setTyped] = useState("");
    const [chosen, setChosen] = useState(0);
    const [talk, setTalk] = useState("");
    const [leaving, setLeaving] = useState(false);
    const connection = useRef<Connection | null>(null);

    const heard = (message: FromGateway) => {
        switch (message.t) {
            case "logOnNeeded":
                setPhase("logon");
                break;
            case "loggedOn":
                setMe(message.name);
                setFailed("");
                setPhase("online");
                void takeCookie(message.ticket);
                break;
            case "logOnFailed":
                setFailed(message.text);
                break;
            case "registered":
                setRegistered(message.text);
                break;
            case "loggedOff":
                setPhase("logon");
                setRows([]);
                setLines([]);
                setQuestions([]);
                break;
            case "online":
                setPhase("online");
                setRows(message.rows);
                setNewMessage(message.newMessage);
                break;
            case "board":
                // The board takes the talk board's place, as on the desktop; lines said later
                // come below it.
                setLines(message.text === "" ? [] : [message.text]);
                break;
            case "line":
                setLines((shown) => [...shown, message.text]);
                break;
            case "status":
            case "error":
                setStatus(message.text);
                break;
            case "home":
                setCallee(null);
                break;
            case "call":
                setCallee(message.text);
                break;
            case "marks":
                setMarks(message.text);
                break;
            case "dialInCleared":
                setDialIn(false);
                break;
            case "ring":
                ring(callee);
                break;
            case "refused":
                setStatus("对方不接受对话");
                break;
            case "ask":
                setQuestions((waiting) => [...waiting, { id: message.id, kind: message.kind, text: message.text }]);
                break;
            case "withdraw":
                setQuestions((waiting) => waiting.filter((question) => question.id !== message.id));
                break;
        }
    };
    const heardRef = useRef(heard);
    heardRef.current = heard;

    useEffect(() => {
        const opened = new Connection(
            (message) => heardRef.current(message),
            () => setStatus("与网关的连接已断开，正在重新连接"),
        );
        connection.current = opened;
        opened.open();
    }, []);

    // The caption, as the desktop's: who is logged on, whom the call is with, and its marks.
    const caption = `Kelvam-${me}${callee !== null ? `正与${callee}连接` : ""}${marks}`;
    useEffect(() => {
        document.title = caption;
    }, [caption]);

    const shown = useMemo(() => matching(rows, typed), [rows, typed]);
    const send = (message: Parameters<Connection["send"]>[0]) => connection.current?.send(message);
    const call = (row: Row | undefined) => {
        if (!row) {
            return;
        }
        if (row[1] === me) {
            send({ t: "board" });
        } else {
            send({ t: "dial", name: row[1] ?? "" });
        }
    };

    if (phase === "connecting") {
        return <p class="connecting">正在连接……</p>;
    }
    if (phase === "logon") {
        return (
            <LogOn
                failed={failed}
                onLogOn={(name, password) => send({ t: "logon", name, password })}
                onRegister={() => {
                    setRegistered("");
                    setPhase("register");
                }}
            />
        );
    }
    if (phase === "register") {
        return (
            <Register
                said={registered}
                onSend={({ name, password, sex, remark, oldPassword }) =>
                    send(
                        oldPassword === null
                            ? { t: "register", name, password, sex, remark }
                            : { t: "modify", name, oldPassword, password, sex, remark },
                    )
                }
                onClose={() => setPhase("logon")}
            />
        );
    }
    return (
        <div class="main">
            <section class="people">
                <input
                    class="find"
                    name="find"
                    placeholder="查找"
                    value={typed}
                    onInput={(event) => {
                        setTyped(event.currentTarget.value);
                        setChosen(0);
                    }}
                    onKeyDown={(event) => {
                        if (event.key === "ArrowDown") {
                            setChosen((row) => Math.min(row + 1, shown.length - 1));
                        } else if (event.key === "ArrowUp") {
                            setChosen((row) => Math.max(row - 1, 0));
                        } else if (event.key === "Enter") {
                            call(shown[chosen]);
                        } else if (event.key === "Escape") {
                            setTyped("");
                        }
                    }}
                />
                <table class="online">
                    <thead>
                        <tr>
                            <th>姓名</th>
                            <th>性别</th>
                            <th>备注</th>
                        </tr>
                    </thead>
                    <tbody>
                        {shown.map((row, index) => (
                            <tr
                                key={`${row[0]}-${row[1]}`}
                                class={index === chosen ? "chosen" : ""}
                                onClick={() => setChosen(index)}
                                onDblClick={() => call(row)}
                            >
                                <td>{row[1]}</td>
                                <td>{row[2]}</td>
                                <td>{row[3]}</td>
                            </tr>
                        ))}
                    </tbody>
                </table>
            </section>
            <section class="talk">
                <header class="caption">{caption}</header>
                <pre class="board" aria-label="对话板">
                    {lines.join("\n")}
                </pre>
                <form
                    class="say"
                    onSubmit={(event) => {
                        event.preventDefault();
                        send({ t: "say", text: talk });
                        setTalk("");
                    }}
                >
                    <input name="talk" aria-label="发言" value={talk} onInput={(event) => setTalk(event.currentTarget.value)} />
                    <button type="submit">发言</button>
                </form>
                <div class="controls">
                    <label>
                        <input
                            type="checkbox"
                            name="dialIn"
                            checked={dialIn}
                            onChange={(event) => {
                                setDialIn(event.currentTarget.checked);
                                send({ t: "dialIn", on: event.currentTarget.checked });
                            }}
                        />
                        拨入
                    </label>
                    <button
                        class={newMessage ? "sign lit" : "sign"}
                        title="有新留言"
                        disabled={!newMessage}
                        onClick={() => send({ t: "board" })}
                    >
                        ✉
                    </button>
                    <button onClick={() => send({ t: "clearBoard" })}>清除留言</button>
                    <button onClick={() => setLeaving(true)}>留言</button>
                    <button onClick={() => send({ t: "logoff" })}>注销</button>
                </div>
                <p class="status" role="status">
                    {status}
                </p>
            </section>
            {leaving && (
                <LeaveMessage rows={rows} send={(to, text) => send({ t: "leave", to, text })} close={() => setLeaving(false)} />
            )}
            <Questions
                questions={questions}
                answer={(id, yes) => {
                    setQuestions((waiting) => waiting.filter((question) => question.id !== id));
                    send({ t: "answer", id, yes });
                }}
            />
        </div>
    );
}

render(<App />, document.getElementById("app") as HTMLElement);
